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
# velor_library(NAME [TEST_HOOKS]
#   SOURCES file.cpp ...          compiled into the library (none: header only)
#   PUBLIC_HEADERS file.h ...     what the library offers its dependents
#   PRIVATE_HEADERS file.h ...    shared by its own sources only
#   LINKS PUBLIC lib ... PRIVATE lib ...   as target_link_libraries takes them
#                                 (INTERFACE lib ... for a header-only library))
#
# File names are relative to the calling CMakeLists.txt; the folder they are
# included by is that file's folder below the project root. Every product
# library is made by this function, one file a line.
#
# Test hooks: code under `#if VELOR_TEST_HOOKS` (the DOS services' fault
# plan, the headless frame trace, the switch that turns the progress step's
# shortcut off) exists only in test builds. A library that has such code says
# TEST_HOOKS; it is then built twice, and a program gets the variant its
# target property VELOR_TEST_HOOKS asks for, through every library between
# them: the link interface names the variant by that property of the program
# being linked. Targets under tests/ and fuzz/ have it on (a directory
# property they inherit); the programs that are installed have it off, so
# that they read no test-only setting of the environment.
define_property(TARGET PROPERTY VELOR_TEST_HOOKS INHERITED
  BRIEF_DOCS "Link the test-hook builds of the product libraries"
  FULL_DOCS "Set on a program (or on a directory, for every target in it) that is a test.")

# The staged headers of every library: include/NAME/public and
# include/NAME/private in the build tree.
set(VELOR_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)

# Writes a forwarding header for each of `headers` (relative to `source_dir`)
# into `tree`/`folder`, and removes the forwarding headers of earlier runs that
# are no longer listed. A header is rewritten only when its text changes, so a
# new configure run rebuilds nothing. (Forwarding headers rather than links:
# compiler messages, debuggers and editors name the file in the source tree.)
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
  cmake_parse_arguments(ARG "TEST_HOOKS" "" "SOURCES;PUBLIC_HEADERS;PRIVATE_HEADERS;LINKS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velor_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(public_tree ${VELOR_INCLUDE_ROOT}/${name}/public)
  set(private_tree ${VELOR_INCLUDE_ROOT}/${name}/private)
  velor_stage_headers(${public_tree} ${folder} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_PUBLIC_HEADERS})
  velor_stage_headers(${private_tree} ${folder} ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_PRIVATE_HEADERS})

  if(NOT ARG_SOURCES)
    if(ARG_PRIVATE_HEADERS OR ARG_TEST_HOOKS)
      message(FATAL_ERROR "velor_library(${name}): a header-only library has no private headers and no test hooks")
    endif()
    add_library(${name} INTERFACE ${ARG_PUBLIC_HEADERS})
    target_include_directories(${name} INTERFACE ${public_tree})
    if(ARG_LINKS)
      target_link_libraries(${name} ${ARG_LINKS})
    endif()
    set(compiled "")
  else()
    # A library with test hooks is built twice, NAME_product without them
    # and NAME_testing with them; NAME picks one for each program.
    if(ARG_TEST_HOOKS)
      set(archives ${name}_product ${name}_testing)
    else()
      set(archives ${name})
    endif()
    foreach(archive ${archives})
      add_library(${archive} STATIC ${ARG_SOURCES} ${ARG_PUBLIC_HEADERS} ${ARG_PRIVATE_HEADERS})
      target_include_directories(${archive} PUBLIC ${public_tree})
      if(ARG_PRIVATE_HEADERS)
        target_include_directories(${archive} PRIVATE ${private_tree})
      endif()
      if(ARG_LINKS)
        target_link_libraries(${archive} ${ARG_LINKS})
      endif()
      velor_warnings(${archive})
    endforeach()
    if(ARG_TEST_HOOKS)
      # The hooks change only the library's own code, never a header that its
      # dependents compile, so only the library itself needs the two builds.
      target_compile_definitions(${name}_testing PRIVATE VELOR_TEST_HOOKS=1)
      set_target_properties(${name}_testing PROPERTIES EXCLUDE_FROM_ALL ON VELOR_TEST_HOOKS ON)
      add_library(${name} INTERFACE)
      target_link_libraries(${name} INTERFACE
        "$<IF:$<BOOL:$<TARGET_PROPERTY:VELOR_TEST_HOOKS>>,${name}_testing,${name}_product>")
    endif()
    list(GET archives 0 compiled)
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
  set_target_properties(${name} PROPERTIES
    VELOR_COMPILED_AS "${compiled}"
    VELOR_PUBLIC_HEADERS "${public_spelled}"
    VELOR_PRIVATE_HEADERS "${private_spelled}"
    VELOR_FILES "${files}")
  set_property(GLOBAL APPEND PROPERTY VELOR_LIBRARIES ${name})
endfunction()

# Every .h and .cpp file in the folders of the product libraries belongs to a
# target: a header in no library's list would be staged nowhere and found by
# no include, a source in no list compiled by nothing. Checked once the whole
# project is read.
function(velor_check_listed_files)
  get_property(libraries GLOBAL PROPERTY VELOR_LIBRARIES)
  set(folders)
  set(listed)
  foreach(library ${libraries})
    get_target_property(files ${library} VELOR_FILES)
    list(APPEND listed ${files})
    foreach(file ${files})
      get_filename_component(folder ${file} DIRECTORY)
      list(APPEND folders ${folder})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(unlisted)
  foreach(folder ${folders})
    # The sources of the folder's other targets (the programs' main files).
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(sources ${target} SOURCES)
      foreach(source ${sources})
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${folder})
        list(APPEND listed ${source})
      endforeach()
    endforeach()
    file(GLOB present ${folder}/*.h ${folder}/*.cpp)
    foreach(file ${present})
      if(NOT file IN_LIST listed)
        file(RELATIVE_PATH file ${PROJECT_SOURCE_DIR} ${file})
        list(APPEND unlisted ${file})
      endif()
    endforeach()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " text)
    message(FATAL_ERROR "Files in no target: add each to its library's SOURCES, PUBLIC_HEADERS "
      "or PRIVATE_HEADERS (velor_library in the folder's CMakeLists.txt):\n  ${text}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velor_check_listed_files)
