# Versions, install rules and the consumers' package files, in the layout of ZivodizuLayout.cmake.
# Included at the end of the top-level CMakeLists.txt, once every target exists.
include(CMakePackageConfigHelpers)

# The library's file carries the full version, its soname the major version:
# libzivodizu.so.1.0.0, soname libzivodizu.so.1, and the link libzivodizu.so for the linker.
set_target_properties(zivodizu PROPERTIES VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

set(zv_private ${ZIVODIZU_INSTALL_PRIVATEDIR})
set(zv_settings ${ZIVODIZU_INSTALL_SETTINGSDIR})

# The private installation.
install(TARGETS zivodizu
    LIBRARY DESTINATION ${zv_private}
    RUNTIME DESTINATION ${zv_private}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS lmCamDat LIBRARY DESTINATION ${zv_private} RUNTIME DESTINATION ${zv_private})
install(FILES ${PROJECT_SOURCE_DIR}/modeldata/lmCamDat.dat DESTINATION ${zv_private})
install(TARGETS rezoruzo ravuze vxcam RUNTIME DESTINATION ${zv_private})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/DUVAVAZI.INI ${CMAKE_CURRENT_LIST_DIR}/camera_server.cfg
    DESTINATION ${zv_settings})

# The headers, the version header among them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zivodizu ${PROJECT_BINARY_DIR}/include/zivodizu
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

# Documentation and the examples' sources.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/server/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
    RENAME camera-server.md)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# POSIX: vxcam on the PATH and the settings files beside the library and the servers, as links,
# relative so that they hold under any prefix and in the package. The library opens the link
# beside its own path (it does not resolve links), which leads to the file under etc/.
if(NOT WIN32)
    file(RELATIVE_PATH zv_vxcam_target /${CMAKE_INSTALL_BINDIR} /${zv_private}/vxcam)
    file(RELATIVE_PATH zv_settings_target /${zv_private} /${zv_settings})
    install(CODE "
        set(zv_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        foreach(zv_link IN ITEMS
                \"${CMAKE_INSTALL_BINDIR}/vxcam|${zv_vxcam_target}\"
                \"${zv_private}/DUVAVAZI.INI|${zv_settings_target}/DUVAVAZI.INI\"
                \"${zv_private}/camera_server.cfg|${zv_settings_target}/camera_server.cfg\")
            string(REPLACE \"|\" \";\" zv_link \"\${zv_link}\")
            list(GET zv_link 0 zv_path)
            list(GET zv_link 1 zv_target)
            get_filename_component(zv_folder \"\${zv_root}/\${zv_path}\" DIRECTORY)
            file(MAKE_DIRECTORY \"\${zv_folder}\")
            message(STATUS \"Installing: \${zv_root}/\${zv_path} -> \${zv_target}\")
            file(CREATE_LINK \"\${zv_target}\" \"\${zv_root}/\${zv_path}\" SYMBOLIC)
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zv_root}/\${zv_path}\")
        endforeach()")
endif()

# The CMake package, installed (paths relative to the package file, so that it serves under any
# prefix) and for the build tree (find_package with zivodizu_DIR set to the build folder).
set(ZV_CONFIG_LIBRARY_FILE $<TARGET_FILE_NAME:zivodizu>)
set(ZV_CONFIG_SONAME libzivodizu.so.${PROJECT_VERSION_MAJOR})
file(RELATIVE_PATH ZV_CONFIG_TO_PREFIX /${ZIVODIZU_INSTALL_CMAKEDIR} /)
set(ZV_CONFIG_INCLUDE_DIRS "\"\${_zivodizu_prefix}/${CMAKE_INSTALL_INCLUDEDIR}\"")
set(ZV_CONFIG_PRIVATE_DIR "\${_zivodizu_prefix}/${zv_private}")
set(ZV_CONFIG_IMPORT_LIBRARY
    "\${_zivodizu_prefix}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:zivodizu>")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zivodizu-config.cmake.in
    ${PROJECT_BINARY_DIR}/package/install/zivodizu-config.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/install/zivodizu-config.cmake
    INPUT ${PROJECT_BINARY_DIR}/package/install/zivodizu-config.cmake.in)

set(ZV_CONFIG_TO_PREFIX .)
set(ZV_CONFIG_INCLUDE_DIRS "\"${PROJECT_SOURCE_DIR}/include\" \"${PROJECT_BINARY_DIR}/include\"")
set(ZV_CONFIG_PRIVATE_DIR $<TARGET_FILE_DIR:zivodizu>)
set(ZV_CONFIG_IMPORT_LIBRARY $<TARGET_LINKER_FILE:zivodizu>)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zivodizu-config.cmake.in
    ${PROJECT_BINARY_DIR}/package/build/zivodizu-config.cmake.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/zivodizu-config.cmake
    INPUT ${PROJECT_BINARY_DIR}/package/build/zivodizu-config.cmake.in)

write_basic_package_version_file(${PROJECT_BINARY_DIR}/zivodizu-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/install/zivodizu-config.cmake
    ${PROJECT_BINARY_DIR}/zivodizu-config-version.cmake DESTINATION ${ZIVODIZU_INSTALL_CMAKEDIR})

# zivodizu.pc for pkg-config (POSIX), written at install time for the prefix installed to.
if(NOT WIN32)
    install(CODE "
        set(PROJECT_VERSION ${PROJECT_VERSION})
        set(ZV_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
        set(ZV_PC_LIBDIR ${ZIVODIZU_INSTALL_PRIVATEDIR})
        string(REGEX REPLACE \"/+$\" \"\" ZV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        set(zv_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZIVODIZU_INSTALL_PKGCONFIGDIR}/zivodizu.pc\")
        message(STATUS \"Installing: \${zv_pc}\")
        configure_file(\"${CMAKE_CURRENT_LIST_DIR}/zivodizu.pc.in\" \"\${zv_pc}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zv_pc}\")")
endif()
