# The product libraries and the layers between them, kept by the include
# path: no library exports the project root. Each library's public headers
# are staged as forwarding headers into a folder of the build tree of its
# own, under the spelling the code uses ("platform/dos/dos_files.h"), and
# that folder is the library's PUBLIC include folder; its private headers go
# into a second folder that only its own sources (and white-box tests, through
# NAME_internals) have on their path. A header of a library that neither the
# including target nor its dependencies name is in no folder on the path, so
# the include does not compile.
#
# velor_library(NAME
#   SOURCES file.cpp ...          compiled into the library (none: header only)
#   PUBLIC_HEADERS file.h ...     what the library offers its dependents
#   PRIVATE_HEADERS file.h ...    shared by its own sources only
#   LINKS PUBLIC lib ... PRIVATE lib ...   as target_link_libraries takes them
#                                 (INTERFACE lib ... for a header-only library))
#
# File names are relative to the calling CMakeLists.txt; the folder they are
# included by is that file's folder below the project root. Every product
# library is made by this function, one file a line.

# The staged headers of every library: include/NAME/public and
# include/NAME/private in the build tree.
set(VELOR_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)

# Writes a forwarding header for each of `headers` (relative to `source_dir`)
# into `tree`/`folder`, and removes the forwarding headers of earlier runs that
# are no longer listed. A header is rewritten only when its text changes, so a
# new configure run rebuilds nothing.
function(velor_stage_headers tree folder source_dir)
  set(staged)
  foreach(header ${ARGN})
    set(target_file ${tree}/${folder}/${header})
    set(forwarded ${source_dir}/${header})
    if(NOT EXISTS ${forwarded})
      message(FATAL_ERROR "velor_library: ${forwarded} does not exist")
    endif()
    file(CONFIGURE OUTPUT ${target_file}
      CONTENT "// Staged by cmake/VelorLibrary.cmake: forwards to the header in the source tree.\n#include \"@forwarded@\"\n"
      @ONLY)
    list(APPEND staged ${target_file})
  endforeach()
  file(GLOB_RECURSE existing LIST_DIRECTORIES false ${tree}/*)
  foreach(file ${existing})
    if(NOT file IN_LIST staged)
      file(REMOVE ${file})
    endif()
  endforeach()
endfunction()

function(velor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_HEADERS;PRIVATE_HEADERS;LINKS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velor_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(public_tree ${VELOR_INCLUDE_ROOT}/${name}/public)
  set(private_tree ${VELOR_INCLUDE_ROOT}/${name}/private)
  velor_stage_headers(${public_tree} ${folder} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_PUBLIC_HEADERS})
  velor_stage_headers(${private_tree} ${folder} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_PRIVATE_HEADERS})

  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES} ${ARG_PUBLIC_HEADERS} ${ARG_PRIVATE_HEADERS})
    target_include_directories(${name} PUBLIC ${public_tree})
    if(ARG_PRIVATE_HEADERS)
      target_include_directories(${name} PRIVATE ${private_tree})
    endif()
    if(ARG_LINKS)
      target_link_libraries(${name} ${ARG_LINKS})
    endif()
    velor_warnings(${name})
  else()
    if(ARG_PRIVATE_HEADERS)
      message(FATAL_ERROR "velor_library(${name}): a header-only library has no private headers")
    endif()
    add_library(${name} INTERFACE ${ARG_PUBLIC_HEADERS})
    target_include_directories(${name} INTERFACE ${public_tree})
    if(ARG_LINKS)
      target_link_libraries(${name} ${ARG_LINKS})
    endif()
  endif()

  # White-box tests see the private headers too, by linking NAME_internals.
  if(ARG_PRIVATE_HEADERS)
    add_library(${name}_internals INTERFACE)
    target_include_directories(${name}_internals INTERFACE ${private_tree})
    target_link_libraries(${name}_internals INTERFACE ${name})
  endif()

  # What the layer probes (tests/layers) need to know of the library.
  list(TRANSFORM ARG_PUBLIC_HEADERS PREPEND ${folder}/ OUTPUT_VARIABLE public_spelled)
  list(TRANSFORM ARG_PRIVATE_HEADERS PREPEND ${folder}/ OUTPUT_VARIABLE private_spelled)
  set(files ${ARG_SOURCES} ${ARG_PUBLIC_HEADERS} ${ARG_PRIVATE_HEADERS})
  list(TRANSFORM files PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_SOURCES)
    set(compiled ${name})
  else()
    set(compiled "")
  endif()
  set_target_properties(${name} PROPERTIES
    VELOR_COMPILED_AS "${compiled}"
    VELOR_PUBLIC_HEADERS "${public_spelled}"
    VELOR_PRIVATE_HEADERS "${private_spelled}"
    VELOR_FILES "${files}")
  set_property(GLOBAL APPEND PROPERTY VELOR_LIBRARIES ${name})
endfunction()
