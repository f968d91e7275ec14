# A static library made of every source under the calling folder (a module of the design).
# Empty folders yield no target, so a module appears when its first file does.
function(vivevod_add_module target)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _sources)
    return()
  endif()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARGN})
  vivevod_refresh_moc_on_new_sources(${target} "${_sources}")
endfunction()

# Moc's dependency file only knows the sources of its last run, so a file added since is never
# scanned. When the glob of a target finds a different list, drop moc's stamp to make it run again.
function(vivevod_refresh_moc_on_new_sources target sources)
  set(_listing_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(_old_listing "")
  if(EXISTS ${_listing_file})
    file(READ ${_listing_file} _old_listing)
  endif()
  if(NOT _old_listing STREQUAL "${sources}")
    file(WRITE ${_listing_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()
