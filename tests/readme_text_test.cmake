# README.txt, the README as Windows users read it: the sample Markdown
# becomes exactly the sample text, and README.txt, made as the Windows build
# makes it (FIRST, LEAVE_OUT, MANUAL, GROFF, MANUAL_SECTIONS and APPEND as
# the build passes them), is text with CR LF line ends and no Markdown
# marks; it begins with using brennick.exe and brennick-each.exe, holds no
# build steps, holds every message line of the manual page's DIAGNOSTICS on
# a line of its own, and goes on with KEEPING FILES SAFE and doc/safety.md.
# Without groff it says it skips, unless BRENNICK_REQUIRE_ALL_TESTS is set.
#   cmake -DSOURCE_DIR=... -DWORK=... -DFIRST=... [...] -P readme_text_test.cmake
cmake_minimum_required(VERSION 3.25)
set(script ${SOURCE_DIR}/cmake/readme_text.cmake)
set(failures "")

function(write_text input output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} ${ARGN} -P ${script}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readme_text.cmake failed on ${input}")
  endif()
endfunction()

# Every line ends in CR LF. Read as bytes: file(READ) as text drops CRs.
function(check_line_ends path)
  file(READ "${path}" hex HEX)
  # " b1 b2 ...": a match that begins with a space begins at a byte.
  string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
  string(REGEX MATCHALL " 0d 0a" pairs "${bytes}")
  string(REGEX MATCHALL " 0a" lfs "${bytes}")
  string(REGEX MATCHALL " 0d" crs "${bytes}")
  list(LENGTH pairs pair_count)
  list(LENGTH lfs lf_count)
  list(LENGTH crs cr_count)
  if(pair_count EQUAL 0 OR NOT pair_count EQUAL lf_count OR NOT pair_count EQUAL cr_count)
    set(failures "${failures}  ${path} has line ends other than CR LF\n" PARENT_SCOPE)
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
write_text(${SOURCE_DIR}/tests/readme_text/sample.md ${WORK}/sample.txt)
check_line_ends(${WORK}/sample.txt)
file(READ "${WORK}/sample.txt" sample)
string(REPLACE "\r\n" "\n" sample "${sample}")
file(READ "${SOURCE_DIR}/tests/readme_text/sample.txt" expected)
if(NOT sample STREQUAL expected)
  string(APPEND failures "  ${WORK}/sample.txt differs from tests/readme_text/sample.txt\n")
endif()

if(NOT GROFF)
  if(NOT "$ENV{BRENNICK_REQUIRE_ALL_TESTS}" STREQUAL "")
    message(FATAL_ERROR "groff not found (apt-get install groff-base)")
  endif()
  if(failures)
    message(FATAL_ERROR "README.txt:\n${failures}")
  endif()
  message("Skipped: groff not found (apt-get install groff-base); README.txt was not made")
  return()
endif()

write_text(${SOURCE_DIR}/README.md ${WORK}/README.txt "-DFIRST=${FIRST}" "-DLEAVE_OUT=${LEAVE_OUT}"
  -DMANUAL=${MANUAL} -DGROFF=${GROFF} "-DMANUAL_SECTIONS=${MANUAL_SECTIONS}" -DAPPEND=${APPEND})
check_line_ends(${WORK}/README.txt)
file(READ "${WORK}/README.txt" text)
string(REPLACE "\r\n" "\n" text "${text}")
foreach(mark "`" "<br>" "](" "\n|" "\n#" "**")
  string(FIND "${text}" "${mark}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "  README.txt holds the Markdown mark \"${mark}\"\n")
  endif()
endforeach()

# What Windows users read first: the README's title, its opening paragraph,
# then how to use the two programs.
if(NOT text MATCHES "^[^\n]+\n=+\n\n[^\n]+\n(([^\n]+\n)*)\n([^\n]+)\n-+\n")
  string(APPEND failures "  README.txt does not begin with a title, a paragraph and a section\n")
elseif(NOT CMAKE_MATCH_3 STREQUAL FIRST)
  string(APPEND failures "  README.txt's first section is \"${CMAKE_MATCH_3}\", not \"${FIRST}\"\n")
endif()
string(FIND "${text}" "brennick-each.exe" each_at)
string(FIND "${text}" "\nInstall\n" install_at)
if(each_at EQUAL -1 OR NOT each_at LESS install_at)
  string(APPEND failures "  README.txt does not speak of brennick-each.exe before it speaks of installing\n")
endif()
# No build steps: they are for a source build, not for the ZIP's readers.
foreach(build "cmake --" "scripts/test.sh")
  string(FIND "${text}" "${build}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "  README.txt holds the build step \"${build}\"\n")
  endif()
endforeach()
string(FIND "${text}" "\nQuick start\n" at)
if(NOT at EQUAL -1)
  string(APPEND failures "  README.txt holds the quick start\n")
endif()

# The lines of the text without their indent, one list element each. A
# stand-in keeps the messages' semicolons from splitting the lists.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" shown "${text}")
string(REPLACE "\n" ";" shown_lines "${shown}")
set(stripped_lines "")
foreach(line IN LISTS shown_lines)
  string(STRIP "${line}" line)
  list(APPEND stripped_lines "${line}")
endforeach()

# The manual page's message lines: each .B line between .nf and .fi in its
# DIAGNOSTICS, with the escapes the page uses undone; a line that goes on a
# message line too long for the page begins with "\ \ ".
file(STRINGS "${SOURCE_DIR}/doc/brennick.1.in" page)
set(in_section FALSE)
set(in_entry FALSE)
set(message_count 0)
foreach(line IN LISTS page)
  if(line MATCHES "^\\.SH ")
    set(in_section FALSE)
    if(line STREQUAL ".SH DIAGNOSTICS")
      set(in_section TRUE)
    endif()
  elseif(in_section AND line STREQUAL ".nf")
    set(in_entry TRUE)
  elseif(in_section AND line STREQUAL ".fi")
    set(in_entry FALSE)
  elseif(in_entry AND line MATCHES "^\\.B (.*)$")
    set(message "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^\\\\ \\\\ " "" message "${message}")
    string(REPLACE "\\-" "-" message "${message}")
    string(REPLACE "\\e" "\\" message "${message}")
    string(REPLACE "\\&" "" message "${message}")
    string(REPLACE ";" "${semicolon}" message "${message}")
    math(EXPR message_count "${message_count} + 1")
    if(NOT message IN_LIST stripped_lines)
      string(REPLACE "${semicolon}" ";" message "${message}")
      string(APPEND failures "  README.txt lacks the message line \"${message}\"\n")
    endif()
  endif()
endforeach()
if(message_count LESS 50)
  string(APPEND failures "  the manual page's DIAGNOSTICS hold only ${message_count} message lines\n")
endif()

# Then every section asked for, each under its title, and the headings of
# the Markdown that follows last.
string(REPLACE "|" ";" sections "${MANUAL_SECTIONS}")
set(titles "")
foreach(section IN LISTS sections)
  string(REGEX REPLACE "^[^=]*=" "" title "${section}")
  list(APPEND titles "${title}")
endforeach()
string(REPLACE "|" ";" appended "${APPEND}")
foreach(path IN LISTS appended)
  file(STRINGS "${path}" headings REGEX "^##? ")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^#+ " "" heading "${heading}")
    list(APPEND titles "${heading}")
  endforeach()
endforeach()
foreach(title IN LISTS titles)
  string(FIND "${text}" "\n${title}\n" at)
  if(at EQUAL -1)
    string(APPEND failures "  README.txt has no section \"${title}\"\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "README.txt:\n${failures}")
endif()
