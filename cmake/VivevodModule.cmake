# A static library made of every source under the calling folder (a module of the design), or
# under the folder given with SOURCE_DIR, leaving out the subfolders named by EXCLUDE.
# Empty folders yield no target, so a module appears when its first file does.
#
#   vivevod_add_module(<target> [SOURCE_DIR dir] [EXCLUDE subdir...] [INCLUDE_AS prefix]
#                      [DEPENDS lib...])
#
# Without INCLUDE_AS the module's headers are included by their bare names (its folder is on the
# include path). With INCLUDE_AS "editor/engine" they are included as "editor/engine/Name.h"
# through a folder of the build tree that holds only this module under that prefix, so a target
# sees the headers of the modules it links and of no other: an include of a module that is not
# linked fails to compile, and the one-way link graph keeps areas from including each other.
function(vivevod_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SOURCE_DIR;INCLUDE_AS" "EXCLUDE;DEPENDS")
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_SOURCE_DIR)
    set(_dir ${ARG_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h ${_dir}/*.qrc)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(_sub ${ARG_EXCLUDE})
    list(FILTER _sources EXCLUDE REGEX "^${_dir}/${_sub}/")
  endforeach()
  if(NOT _sources)
    return()
  endif()
  add_library(${target} STATIC ${_sources})
  if(ARG_INCLUDE_AS)
    set(_root ${CMAKE_BINARY_DIR}/include/${target})
    get_filename_component(_parent ${_root}/${ARG_INCLUDE_AS} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${_dir} ${_root}/${ARG_INCLUDE_AS} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${_root})
  else()
    target_include_directories(${target} PUBLIC ${_dir})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  # Precompiled Qt headers for the modules that use QtGui or QtWidgets.
  if(Qt6::Widgets IN_LIST ARG_DEPENDS)
    vivevod_reuse_pch(${target} Widgets Qt6::Widgets <QString> <QObject> <QWidget> <QPainter>
                      <QTextLayout> <vector> <optional> <memory>)
  elseif(Qt6::Gui IN_LIST ARG_DEPENDS)
    vivevod_reuse_pch(${target} Gui Qt6::Gui <QString> <QObject> <QColor> <QFont> <QTextLayout>
                      <vector> <optional> <memory>)
  endif()
  vivevod_refresh_moc_on_new_sources(${target} "${_sources}")
  vivevod_skip_pch_without_moc(${target} "${_sources}")
endfunction()

# AUTOMOC compiles the moc output of a target's headers as one generated source, which stays
# empty when no header declares a Qt object (test classes include their own moc output). Loading a
# precompiled header costs about 5 CPU-seconds, all of it wasted on an empty source, so those
# compile without one. A header that gains a Qt object later still compiles, only slower.
function(vivevod_skip_pch_without_moc target sources)
  foreach(_source ${sources})
    if(_source MATCHES "\\.h$")
      file(STRINGS ${_source} _macros REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
      if(_macros)
        return()
      endif()
    endif()
  endforeach()
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${_binary_dir}/${target}_autogen/mocs_compilation.cpp
                              TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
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

# Gives <target> the precompiled headers of the kind <kind>, built once for every target of that
# kind by a small target VivevodPch<kind> that links <lib> and precompiles the headers that follow.
# A precompiled header of the Qt widget headers takes about 200 MB, so one per target filled the
# disk of a build machine and took as long to build as it saved. The headers a kind precompiles
# must not test a macro that only some of its targets define (Qt's own headers test none of the
# QT_*_LIB macros, QtTest tests those of Gui, Widgets and Network); a mismatch makes the compiler
# drop the header with -Winvalid-pch, an error under VIVEVOD_WERROR.
function(vivevod_reuse_pch target kind lib)
  set(_donor VivevodPch${kind})
  if(NOT TARGET ${_donor})
    add_library(${_donor} OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchDonor.cpp)
    target_link_libraries(${_donor} PRIVATE ${lib})
    target_precompile_headers(${_donor} PRIVATE ${ARGN})
    set_target_properties(${_donor} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_donor})
endfunction()
