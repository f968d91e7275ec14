# Desktop integration of the application: its desktop entry (documents, the vivevod:// link
# scheme and the desktop's quick actions) in the XDG applications folder.
install(FILES ${PROJECT_SOURCE_DIR}/resources/app/ziri.roredodaz.VivevodEditor.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
