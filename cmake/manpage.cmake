# cmake -DSFXPACK=program -DOUTPUT=sfxpack.1 -P manpage.cmake
# Writes sfxpack's manual page from the program's own --help texts: the
# overview, then every command's help, so that the page says what --help says.
cmake_minimum_required(VERSION 3.25)

function(help out)
  execute_process(COMMAND "${SFXPACK}" ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sfxpack ${ARGN} --help failed: ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names listed under "Commands:" in a help text.
function(commands_of text out)
  set(names "")
  set(in_list FALSE)
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Commands:")
      set(in_list TRUE)
    elseif(in_list AND line MATCHES "^  ([a-z]+) ")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(in_list AND NOT line MATCHES "^ ")
      set(in_list FALSE)
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Text shown as it stands, in roff.
function(verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${SFXPACK}" --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
help(overview)
verbatim("${overview}" overview_roff)
set(page ".TH SFXPACK 1 \"\" \"${version}\" \"User Commands\"
.SH NAME
sfxpack \\- builds self-extracting installers for 32-bit Windows
.SH SYNOPSIS
.B sfxpack
[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]
.SH DESCRIPTION
${overview_roff}.SH COMMANDS
")
commands_of("${overview}" names)
foreach(name IN LISTS names)
  help(text ${name})
  verbatim("${text}" roff)
  string(APPEND page ".SS \"sfxpack ${name}\"\n${roff}")
  commands_of("${text}" subnames)
  foreach(sub IN LISTS subnames)
    help(text ${name} ${sub})
    verbatim("${text}" roff)
    string(APPEND page ".SS \"sfxpack ${name} ${sub}\"\n${roff}")
  endforeach()
endforeach()
string(APPEND page ".SH EXIT STATUS
0 when the command did what it was asked, 1 when it failed (one line on
standard error says why), 2 for a command line it does not understand.
")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
