# An installable, relocatable program: the program folder lib/zunoradio holds the player, the
# updater and the catalogue side by side (the player writes ver.ini there and the updater
# replaces files there); bin/zunoradio links to it; the desktop entry, icons and AppStream
# metadata go where freedesktop desktops look for them. The same tree, packed by CPack, runs
# wherever it is unpacked.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr/local CACHE PATH "Install prefix" FORCE)
endif()
set(ZUNO_APP_ID org.zunoradio.ZunoRadio)
set(ZUNO_INSTALL_PROGRAM_DIR lib/zunoradio)

install(TARGETS zunoradio RUNTIME DESTINATION ${ZUNO_INSTALL_PROGRAM_DIR})
if(TARGET renewer)
  install(TARGETS renewer RUNTIME DESTINATION ${ZUNO_INSTALL_PROGRAM_DIR})
endif()
install(FILES ${ZUNO_PROGRAM_DIR}/radio.mdb ${ZUNO_PROGRAM_DIR}/radio.vendor.mdb
        DESTINATION ${ZUNO_INSTALL_PROGRAM_DIR})
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink
    ../${ZUNO_INSTALL_PROGRAM_DIR}/zunoradio \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/zunoradio\")")

install(FILES assets/${ZUNO_APP_ID}.desktop DESTINATION share/applications)
install(FILES assets/${ZUNO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES assets/zunoradio.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${ZUNO_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
  install(FILES assets/icons/zunoradio-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${ZUNO_APP_ID}.png)
endforeach()

set(CPACK_PACKAGE_NAME zunoradio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zuno Radio team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zuno收音机 internet radio player and its updater")
set(CPACK_GENERATOR TGZ)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_FILE_NAME zunoradio-${PROJECT_VERSION}-linux)
include(CPack)
