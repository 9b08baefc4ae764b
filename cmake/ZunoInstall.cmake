# An installable, relocatable program: the program folder lib/zunoradio holds the player, the
# updater and the catalogue side by side (the player writes ver.ini there and the updater
# replaces files there); bin/zunoradio links to it; the desktop entry, icons and AppStream
# metadata go where freedesktop desktops look for them. The same tree, packed by CPack, runs
# wherever it is unpacked; the Debian package puts it under /usr, where only root may write the
# program folder (the player then runs without writing ver.ini; updates come as packages).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr/local CACHE PATH "Install prefix" FORCE)
endif()
set(ZUNO_APP_ID org.zunoradio.ZunoRadio)
set(ZUNO_INSTALL_PROGRAM_DIR lib/zunoradio)

zuno_install_program(zunoradio ${ZUNO_INSTALL_PROGRAM_DIR})
if(TARGET renewer)
  zuno_install_program(renewer ${ZUNO_INSTALL_PROGRAM_DIR})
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
# The archive is relocatable (its tree starts at the prefix); the Debian package installs under
# /usr. Per generator, so the one choice does not move the other's tree.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/ZunoCPackOptions.cmake)

# `cpack -G DEB`: zunoradio_<version>-1_<arch>.deb. dpkg-shlibdeps (dpkg-dev) finds the shared
# libraries; the GStreamer elements and Qt plugins the player loads at run time are named here:
# playbin, decoders and autoaudiosink/pulsesink (base, good), RealMedia (ugly), Cook and AAC
# (libav), MPEG-TS for HLS (bad), the catalogue's SQLite driver and the SVG window icon.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zuno Radio team <radio@zunoradio.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZUNO_SERVER})
# The summary above is the first line; cpack indents these.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plays internet radio stations from a catalogue of stations and lists
that the user edits, and starts them at set times of day. The updater
fetches a newer player or station catalogue from the vendor's web server.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, \
gstreamer1.0-plugins-ugly, gstreamer1.0-libav, libqt6sql6-sqlite, libqt6svg6")
# ALSA output where no sound server runs, the ALSA mixer through PulseAudio, Chinese glyphs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-alsa, libasound2-plugins, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
