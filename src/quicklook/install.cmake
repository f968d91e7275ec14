# Desktop integration of the preview and thumbnail executables: the freedesktop thumbnailer
# entry, the shared-mime-info types of project files (*.fol) and of the screenplay files the
# application imports (*.fountain, *.fdx), and the preview's desktop entry,
# each in its standard XDG place under the data directory.
set(_vivevod_quicklook_resources ${PROJECT_SOURCE_DIR}/resources/quicklook)
install(FILES ${_vivevod_quicklook_resources}/vivevod.thumbnailer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${_vivevod_quicklook_resources}/vivevod-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_vivevod_quicklook_resources}/vivevod-preview.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
