# What `cmake --install` puts in place: the program, its desktop entry (so
# that a file manager's "Open With" offers Larkspin for folders and the
# image types its readers open) and its icon in the hicolor theme.
include(GNUInstallDirs)

install(TARGETS larkspin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/larkspin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/larkspin.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
