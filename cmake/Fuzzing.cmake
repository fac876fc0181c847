# The fuzz build: every product library is compiled with the fuzzer's coverage
# instrumentation but without its runtime, so that the fuzzer sees the
# branches taken inside the libraries and not only in its harness; only the
# fuzz targets (fuzz/CMakeLists.txt) link the fuzzer itself.
function(velor_instrument_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    velor_instrument_libraries(${subdirectory})
  endforeach()
endfunction()
