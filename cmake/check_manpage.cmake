# Formats the manual page PAGE with every groff warning on and fails on any
# message; then has man render it and checks the sections a reader looks for.
#   cmake -DPAGE=doc/tarvex.1 -P check_manpage.cmake
# SECTIONS (a list) and TITLE name the sections and the page title of another
# page; by default those of tarvex.1.
find_program(GROFF groff)
if(NOT GROFF)
  message("SKIPPED: groff is not installed")
  return()
endif()

execute_process(COMMAND ${GROFF} -ww -man -z ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -ww -man -z ${PAGE} (status ${rc}):\n${out}${err}")
endif()

# The plain-text rendering must hold every section; the lines of text
# keep groff from quietly dropping a misspelt macro's argument.
execute_process(COMMAND ${GROFF} -ww -man -Tutf8 -P-cbou ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -Tutf8 ${PAGE} (status ${rc}):\n${err}")
endif()
if(NOT DEFINED SECTIONS)
  set(SECTIONS NAME SYNOPSIS DESCRIPTION OPTIONS "RUN ORDER" CONFIGURATION FILES "EXIT STATUS" EXAMPLE)
endif()
if(NOT DEFINED TITLE)
  set(TITLE TARVEX)
endif()
foreach(section IN LISTS SECTIONS)
  string(FIND "${text}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: no ${section} section in the rendered page")
  endif()
endforeach()

find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MANPAGER=cat PAGER=cat ${MAN} -l ${PAGE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT text MATCHES "${TITLE}\\(1\\)")
    message(FATAL_ERROR "man -l ${PAGE} (status ${rc}):\n${err}${text}")
  endif()
else()
  message("man is not installed: only groff checked the page")
endif()
