# The reader library's export table, read from its header: every line that begins with KX720_EXPORT declares
# one export, written "KX720_EXPORT int32_t KX720_CALL Name(arguments);" on that one line. The version
# script, the Windows .def, the Debian symbols file and the export checks are all made from this table, so a
# declaration it cannot read stops the build rather than drop that export from all of them at once.
# Sets names_var to the export names in the header's order and argument_counts_var to each one's number of
# arguments (for the stdcall decoration of the 32-bit Windows names).
function(kx720_reader_exports header names_var argument_counts_var)
  file(STRINGS ${header} lines REGEX "^[ \t]*KX720_EXPORT")
  set(names "")
  set(argument_counts "")
  foreach(line ${lines})
    if(NOT line MATCHES "^KX720_EXPORT int32_t KX720_CALL ([A-Za-z0-9_]+)\\(([^)]*)\\);")
      message(FATAL_ERROR "${header}: an export is declared otherwise than \"KX720_EXPORT int32_t KX720_CALL "
                          "Name(arguments);\" on one line: ${line}")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
    set(arguments "${CMAKE_MATCH_2}")
    set(count 0)
    if(NOT arguments STREQUAL "void")
      string(REGEX MATCHALL "," commas "${arguments}")
      list(LENGTH commas count)
      math(EXPR count "${count} + 1")
    endif()
    list(APPEND argument_counts ${count})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header} declares no export")
  endif()
  set(${names_var} ${names} PARENT_SCOPE)
  set(${argument_counts_var} ${argument_counts} PARENT_SCOPE)
endfunction()
