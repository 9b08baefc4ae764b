# zuno_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s] [PARALLEL])
# A Qt Test executable registered with ctest. Every test runs with the program folder and
# the source folder known, and bounds its own waits; the ctest timeout is a last resort.
# The desktop is one: the null sink's monitor hears every player, the X server has one keyboard
# focus, the session bus one media-player name. So a test holds the lock "desktop" unless it
# says PARALLEL: it plays no sound, drives no window on the X server and keeps its processes'
# channel and bus to itself, and may run beside the others (ctest -j).
function(zuno_add_test)
  cmake_parse_arguments(T "PARALLEL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES ZUNO_TEST_EXECUTABLE ON)
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS} zuno_build_flags)
  target_compile_definitions(${T_NAME} PRIVATE
      ZUNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZUNO_PROGRAM_DIR="${ZUNO_PROGRAM_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(NOT T_PARALLEL)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()
