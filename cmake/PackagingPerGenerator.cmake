# Read by cpack once per generator. The .deb strips its programs itself
# while it moves their debug information into the dbgsym package; the
# archive has no such step and strips on install.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_STRIP_FILES ON)
endif()
