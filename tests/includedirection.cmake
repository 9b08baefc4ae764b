# cmake -DPLAYER_DIR=<source>/player -P includedirection.cmake
# Fails when a unit of the station library, the schedule, the resolver, playback, the station
# check or the station directory includes a header of the main window: those folders sit below
# it, and the main window alone knows every window. The resolver sits below playback and the
# station check: it includes neither, nor GStreamer or widgets.
foreach(folder library schedule resolve playback stationcheck directory cast)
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
file(GLOB_RECURSE files ${PLAYER_DIR}/resolve/*.h ${PLAYER_DIR}/resolve/*.cpp)
foreach(file IN LISTS files)
  file(STRINGS ${file} includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](([^>\"]*/)?(playback|stationcheck)/|gst/|QtWidgets|QWidget)")
  if(includes)
    list(APPEND offenders "${file}: ${includes}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "includes against the direction:\n${text}")
endif()
