# The layer probes of one library (cmake -DSETTINGS=FILE -P check_layer.cmake),
# compiled with -fsyntax-only and the include settings the build gives the
# library (FILE, made by tests/layers/CMakeLists.txt):
#   - own: a file that includes every header its own sources may see compiles;
#   - dependent: a file that includes every public header of the library
#     compiles with only what a target that links it sees, so that no public
#     header needs a private one;
#   - hidden: for every other header, a file that includes it alone does not
#     compile, and the compiler says that it found no such header;
#   - spelling: no include of the library's own files is found beside the
#     including file, where the compiler looks before the include path.
if(DEFINED MISSING_ROW)
  message(FATAL_ERROR "${MISSING_ROW} has no row in tests/layers/CMakeLists.txt: "
    "add one with the libraries whose headers it may include")
endif()
include(${SETTINGS})

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# Compiles `text` as WORK/`probe`.cpp with the given include folders and
# definitions; `result` is the compiler's status, `output` what it printed.
function(compile probe text includes definitions result output)
  set(file ${WORK}/${probe}.cpp)
  file(WRITE ${file} "${text}")
  set(flags ${STANDARD} -fsyntax-only)
  foreach(folder ${includes})
    list(APPEND flags -I${folder})
  endforeach()
  foreach(definition ${definitions})
    list(APPEND flags -D${definition})
  endforeach()
  execute_process(COMMAND ${COMPILER} ${flags} ${file}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

function(includes_of headers text)
  set(lines "")
  foreach(header ${headers})
    string(APPEND lines "#include \"${header}\"\n")
  endforeach()
  set(${text} "${lines}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK}/probes)
set(WORK ${WORK}/probes)
file(MAKE_DIRECTORY ${WORK})

includes_of("${SEEN_HEADERS}" text)
compile(own "${text}" "${OWN_INCLUDES}" "${OWN_DEFINITIONS}" status out)
if(NOT status EQUAL 0)
  fail("its own sources cannot include every header they may see:\n${out}")
endif()

includes_of("${PUBLIC_HEADERS}" text)
compile(dependent "${text}" "${CONSUMER_INCLUDES}" "${CONSUMER_DEFINITIONS}" status out)
if(NOT status EQUAL 0)
  fail("its public headers do not compile for a dependent (a private header among their includes?):\n${out}")
endif()

set(count 0)
foreach(entry ${HIDDEN_HEADERS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 header)
  list(GET parts 1 reason)
  math(EXPR count "${count} + 1")
  compile(hidden_${count} "#include \"${header}\"\n" "${OWN_INCLUDES}" "${OWN_DEFINITIONS}" status out)
  string(FIND "${out}" "${header}" named)
  if(status EQUAL 0)
    fail("it can include ${header}, ${reason}")
  elseif(named EQUAL -1 OR NOT out MATCHES "No such file|not found")
    fail("including ${header} fails, but not for want of the header:\n${out}")
  endif()
endforeach()

foreach(file ${OWN_FILES})
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" spelled "${line}")
    if(EXISTS ${folder}/${spelled})
      fail("${file} includes \"${spelled}\", which the compiler finds beside it, not through the include path: spell it from the project root")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${LIBRARY} breaks its layer:\n${failures}")
endif()
message(STATUS "${LIBRARY}: its own headers and those of the libraries it uses compile; "
  "${count} others do not")
