# Where an installation puts what: included right after project(), before any target, so that
# every directory sees the same install folders and the generated version header.
#
# POSIX: the whole private installation (the library with its soname links, lmCamDat and its
# data, the servers, vxcam) goes to opt/Velmora/TOVLIB, the folder the library falls back to under
# the program-files folder /opt; headers, the CMake package and zivodizu.pc go where consumers
# look (GNUInstallDirs), vxcam is linked into the bin folder and the settings files live under
# etc/opt/Velmora/TOVLIB with links beside the library and the servers. Every folder is relative
# to the prefix, which defaults to /, so that the package, a DESTDIR install and
# `cmake --install --prefix P` all lay out the same tree.
#
# Win32: the prefix is the private installation itself (the DLL, lmCamDat, the servers, vxcam and
# the settings file side by side), with include/ and lib/ (import library, CMake package) beside.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT WIN32)
    set(CMAKE_INSTALL_PREFIX / CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

# The private installation's folder can be set; the others follow GNUInstallDirs, whose folders
# depend on the prefix, so they are worked out anew at every configure.
if(WIN32)
    set(ZIVODIZU_INSTALL_PRIVATEDIR . CACHE STRING
        "Folder of the private installation, relative to the prefix")
    set(ZIVODIZU_INSTALL_SETTINGSDIR ${ZIVODIZU_INSTALL_PRIVATEDIR})
else()
    set(ZIVODIZU_INSTALL_PRIVATEDIR opt/Velmora/TOVLIB CACHE STRING
        "Folder of the private installation, relative to the prefix")
    set(ZIVODIZU_INSTALL_SETTINGSDIR ${CMAKE_INSTALL_SYSCONFDIR}/${ZIVODIZU_INSTALL_PRIVATEDIR})
endif()
set(ZIVODIZU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zivodizu)
set(ZIVODIZU_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# zivodizu/version.h, generated into the build's own include folder, which every target sees
# beside include/.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
    ${PROJECT_BINARY_DIR}/include/zivodizu/version.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/include)
