# Install rules of the vendor's tool and the packages made from the install:
# `cpack -G TGZ` and `cpack -G DEB` in a release build. The updater, the
# copier, kivora-sign and kivora-publish go to bin/, the language files to
# share/kivora-updater/lng/ (see cmake/Languages.cmake).
include(GNUInstallDirs)
foreach(tool kivora-sign kivora-publish)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(CPACK_PACKAGE_NAME "kivora-updater")
set(CPACK_PACKAGE_VENDOR "${KIVORA_DEVELOPER_CREDIT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Application updater: checks, downloads and installs signed updates with rollback")
set(CPACK_PACKAGE_CONTACT "${KIVORA_DEVELOPER_CREDIT} <${KIVORA_DEVELOPER_URL}>")
set(CPACK_GENERATOR "TGZ;DEB")
# The programs go out stripped. The .deb's debug information goes into a
# package of its own (kivora-updater-dbgsym, files under
# /usr/lib/debug/.build-id/), which debuggers find by the build id; the
# .tar.gz carries the same stripped programs (cmake/PackagingPerGenerator.cmake),
# so the one debug package serves both.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingPerGenerator.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
# The libraries the updater links or loads (libcurl on its first transfer);
# Qt is loaded only for visible modes, so a machine that runs hidden updates
# only does without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6, libstdc++6, libcurl4, libssl3, libminizip1, zlib1g, libproxy1v5, libxcb1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6widgets6")
include(CPack)
