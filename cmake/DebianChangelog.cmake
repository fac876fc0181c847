# Writes the Debian changelog of the package from CHANGELOG.md:
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=FILE -DPACKAGE=NAME -DVERSION=X.Y.Z
#         -DMAINTAINER="NAME <MAIL>" -P DebianChangelog.cmake
# Each "## [VERSION] - YYYY-MM-DD" section becomes one entry (a "-" in the
# version becomes "~", which Debian sorts before the release it leads to, as
# a pre-release should), "## [Unreleased]" becomes the entry of VERSION dated
# now (or SOURCE_DATE_EPOCH), each "### Heading" a change with the section's
# items below it. Fails when a section heading cannot be read or a line of
# changes would be wider than the 80 columns Debian allows.

foreach(variable CHANGELOG OUTPUT PACKAGE VERSION MAINTAINER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "DebianChangelog.cmake needs -D${variable}=...")
  endif()
endforeach()

# "Www, DD Mmm YYYY" of a date given as YYYY-MM-DD (Sakamoto's weekday rule).
function(velor_rfc2822_day date result)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "${CHANGELOG}: '${date}' is no date YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(days Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  list(GET months ${index} monthName)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET days ${weekday} dayName)
  set(${result} "${dayName}, ${CMAKE_MATCH_3} ${monthName} ${year}" PARENT_SCOPE)
endfunction()

# The lines of CHANGELOG.md, with the characters CMake lists treat specially
# held by stand-ins until they are written.
file(READ ${CHANGELOG} text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(out "")
set(inEntry FALSE)
set(changes 0)
set(trailer "")
macro(velor_end_entry)
  if(inEntry)
    if(changes EQUAL 0)
      string(APPEND out "  * No changes yet.\n")
    endif()
    string(APPEND out "\n${trailer}\n\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    velor_end_entry()
    if(line MATCHES "^## <open>Unreleased<close>$")
      set(entryVersion ${VERSION})
      string(TIMESTAMP today "%Y-%m-%d" UTC)
      string(TIMESTAMP time "%H:%M:%S" UTC)
      velor_rfc2822_day(${today} day)
    elseif(line MATCHES "^## <open>([0-9A-Za-z.+~-]+)<close> - ([0-9-]+)$")
      string(REPLACE "-" "~" entryVersion "${CMAKE_MATCH_1}")
      velor_rfc2822_day(${CMAKE_MATCH_2} day)
      set(time "12:00:00")
    else()
      message(FATAL_ERROR "${CHANGELOG}: a section heading is '## [Unreleased]' or "
                          "'## [VERSION] - YYYY-MM-DD', not '${line}'")
    endif()
    string(APPEND out "${PACKAGE} (${entryVersion}) UNRELEASED; urgency=medium\n\n")
    set(trailer " -- ${MAINTAINER}  ${day} ${time} +0000")
    set(inEntry TRUE)
    set(changes 0)
  elseif(NOT inEntry OR line MATCHES "^<open>[^ ]*<close>: ")
    # The title and the introduction, and link definitions.
  elseif(line MATCHES "^### (.+)$")
    string(APPEND out "  * ${CMAKE_MATCH_1}:\n")
    math(EXPR changes "${changes} + 1")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND out "    - ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND out "      ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    string(APPEND out "    ${line}\n")
  endif()
endforeach()
velor_end_entry()

# The width of each line of changes (the trailer may be wider), each
# stand-in counted as the one character it holds.
string(REGEX REPLACE "<semicolon>|<open>|<close>" "x" measured "${out}")
string(REPLACE "\n" ";" measuredLines "${measured}")
foreach(line IN LISTS measuredLines)
  string(LENGTH "${line}" width)
  if(width GREATER 80 AND line MATCHES "^  ")
    message(FATAL_ERROR "${CHANGELOG}: this line is wider than the 80 columns of a Debian "
                        "changelog; wrap it:\n${line}")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" out "${out}")
string(REPLACE "<open>" "[" out "${out}")
string(REPLACE "<close>" "]" out "${out}")
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
file(WRITE ${OUTPUT} "${out}")
