# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE).
# What a user runs carries no debug information. The Debian package strips its programs and
# puts their symbols in zunoradio-dbgsym_<version>_<arch>.ddeb, under
# /usr/lib/debug/.build-id/, where debuggers look for them by the programs' build IDs; the
# archive's programs are stripped alike (their build IDs are the same, so those symbols serve
# them too).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()
