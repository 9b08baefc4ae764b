# cmake -DPLAYER_DIR=<source>/player -P includedirection.cmake
# Fails when a unit of the station library, the schedule, playback, the station check or the
# station directory includes a header of the main window: those folders sit below it, and the
# main window alone knows every window.
foreach(folder library schedule playback stationcheck directory)
  file(GLOB_RECURSE files ${PLAYER_DIR}/${folder}/*.h ${PLAYER_DIR}/${folder}/*.cpp)
  if(NOT files)
    message(FATAL_ERROR "no sources found under ${PLAYER_DIR}/${folder}")
  endif()
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?mainwindow/")
    if(includes)
      list(APPEND offenders "${file}: ${includes}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "includes of player/mainwindow below it:\n${text}")
endif()
