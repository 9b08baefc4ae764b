# zuno_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s] [COST s]
#               [PARALLEL] [PARTS part=function,function ...])
# A Qt Test executable registered with ctest. Every test runs with the program folder and
# the source folder known, and bounds its own waits; the ctest timeout is a last resort.
# The desktop is one: the null sink's monitor hears every player, the X server has one keyboard
# focus, the session bus one media-player name. So a test holds the lock "desktop" unless it
# says PARALLEL: it plays no sound (or only into a sink of its own, tests/support/privatesink.h),
# drives no window on the X server and keeps its processes' channel and bus to itself, and may
# run beside the others (ctest -j).
# PARTS splits a long test into ctest entries that run beside each other: `name.part` runs the
# part's functions, and `name.rest` every function that no part names (cmake/ZunoTestRest.cmake),
# so a function added later still runs. COST (seconds, about) lets ctest start long tests first
# on a fresh build, where it has no times of its own yet; every part gets it.
function(zuno_add_test)
  cmake_parse_arguments(T "PARALLEL" "NAME;TIMEOUT;COST" "SOURCES;LIBS;LABELS;PARTS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES ZUNO_TEST_EXECUTABLE ON)
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS} zuno_build_flags)
  target_compile_definitions(${T_NAME} PRIVATE
      ZUNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZUNO_PROGRAM_DIR="${ZUNO_PROGRAM_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(entries)
  if(T_PARTS)
    set(named)
    foreach(part IN LISTS T_PARTS)
      if(NOT part MATCHES "^([a-z0-9_]+)=([A-Za-z0-9_,]+)$")
        message(FATAL_ERROR "zuno_add_test(${T_NAME}): a part is name=function,function: ${part}")
      endif()
      string(REPLACE "," ";" functions "${CMAKE_MATCH_2}")
      add_test(NAME ${T_NAME}.${CMAKE_MATCH_1} COMMAND ${T_NAME} ${functions})
      list(APPEND entries ${T_NAME}.${CMAKE_MATCH_1})
      list(APPEND named ${functions})
    endforeach()
    string(REPLACE ";" "," named "${named}")
    add_test(NAME ${T_NAME}.rest
             COMMAND ${CMAKE_COMMAND} -DTEST=$<TARGET_FILE:${T_NAME}> -DNAMED=${named}
                     -P ${PROJECT_SOURCE_DIR}/cmake/ZunoTestRest.cmake)
    list(APPEND entries ${T_NAME}.rest)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(entries ${T_NAME})
  endif()
  set_tests_properties(${entries} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_COST)
    set_tests_properties(${entries} PROPERTIES COST ${T_COST})
  endif()
  if(NOT T_PARALLEL)
    set_tests_properties(${entries} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()
