# Options of each package generator (read by cpack for each one it runs). The .deb takes the debug
# information out of its binaries into its -dbgsym package itself; the archives ship stripped
# binaries.
if(CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
    set(CPACK_STRIP_FILES ON)
endif()
