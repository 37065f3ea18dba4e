# Packages of an installation (cpack in the build folder, or scripts/package.sh): on POSIX a
# .deb (with its -dbgsym .ddeb holding the debug information) and a .tar.gz of the tree that
# ZivodizuInstall.cmake lays out, its programs and libraries stripped; on Win32 a .zip of the
# private installation with the headers, the import library and the examples.
set(ZIVODIZU_PACKAGE_MAINTAINER "ZIVODIZU maintainers <maintainers@zivodizu.invalid>" CACHE STRING
    "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME zivodizu)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Camera SDK client library with its camera server, model data and vxcam")
set(CPACK_PACKAGE_DESCRIPTION "The client side of a camera SDK's communication layer: the \
library libzivodizu, which starts the camera server REZORUZO and talks to it over local channels \
or TCP, the model-data library lmCamDat, the command-line tool vxcam, headers, a CMake package, \
zivodizu.pc, documentation and examples.")
set(CPACK_PACKAGE_CONTACT ${ZIVODIZU_PACKAGE_MAINTAINER})
# Every generator installs with DESTDIR into the prefix /, so that what is written at install
# time (zivodizu.pc) names the package's own prefix, not the staging folder. On POSIX the build's
# prefix is / already (the presets' and the default), for which the folders are worked out.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
if(NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/")
    message(WARNING "Packages are laid out for CMAKE_INSTALL_PREFIX=/, not ${CMAKE_INSTALL_PREFIX}")
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/ZivodizuPackageOptions.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME zivodizu-${PROJECT_VERSION}-win32)
    # A program to run from the unpacked folder as it stands.
    install(TARGETS list_cameras download_object watch_events
        RUNTIME DESTINATION ${ZIVODIZU_INSTALL_PRIVATEDIR})
else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZIVODIZU_PACKAGE_MAINTAINER})
    # The dependencies are those of the shipped binaries (dpkg-shlibdeps), the library that
    # vxcam links found in the private installation.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZIVODIZU_INSTALL_PRIVATEDIR})
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
    # The Python package's extension is built for one version of Debian's Python: the SDK serves
    # without it, so that Python is recommended rather than required.
    if(ZIVODIZU_BUILD_PYTHON)
        set(zv_python ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
        math(EXPR zv_next_minor "${Python3_VERSION_MINOR} + 1")
        set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
            "python3 (>= ${zv_python}~), python3 (<< ${Python3_VERSION_MAJOR}.${zv_next_minor})")
    endif()
    # The settings files under etc/ are the administrator's: an upgrade keeps their changes.
    file(WRITE ${PROJECT_BINARY_DIR}/package/conffiles
        "/${ZIVODIZU_INSTALL_SETTINGSDIR}/DUVAVAZI.INI\n"
        "/${ZIVODIZU_INSTALL_SETTINGSDIR}/camera_server.cfg\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/conffiles)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
