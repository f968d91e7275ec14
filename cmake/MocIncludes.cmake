# moc follows every #include of the header it reads, to learn the macros and the Qt types it may
# meet. Through the C++ standard library's and the other system headers that costs seconds per
# header (most of a target's moc step) and changes nothing it writes: with only Qt's and the
# project's include folders, every generated file of the tree came out the same, line for line,
# when this was introduced. What moc does need from Qt's headers (types declared as meta types
# there, for instance, whose method arguments it registers) it still reads.
#
# vivevod_moc_with_qt_includes_only() gives every target of the build that runs moc such a moc, a
# small script in the build folder that drops the other include folders and runs Qt's moc.
get_target_property(VIVEVOD_QT_MOC Qt6::moc LOCATION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-qt-includes.sh.in
               ${PROJECT_BINARY_DIR}/moc-qt-includes.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

function(vivevod_moc_with_qt_includes_only)
  set(_directories ${PROJECT_SOURCE_DIR})
  while(_directories)
    list(POP_FRONT _directories _directory)
    get_property(_targets DIRECTORY ${_directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target ${_targets})
      get_target_property(_automoc ${_target} AUTOMOC)
      if(_automoc)
        set_target_properties(${_target} PROPERTIES
                              AUTOMOC_EXECUTABLE ${PROJECT_BINARY_DIR}/moc-qt-includes.sh)
      endif()
    endforeach()
    get_property(_subdirectories DIRECTORY ${_directory} PROPERTY SUBDIRECTORIES)
    list(APPEND _directories ${_subdirectories})
  endwhile()
endfunction()
