# cmake -DDOCUMENT=FILE -DSOURCES=a.cpp;b.cpp -P CheckOptionKeysDocumented.cmake
# Fails unless DOCUMENT names every Option.ini key that SOURCES read: a quoted key among the arguments of a
# Read... call (ini.ReadInteger(SysSection, "HandPortNo", ...), or a helper such as ReadAtLeast(ini, "Key",
# ...)). A source in which no key is found fails too: the pattern no longer fits it.
file(READ ${DOCUMENT} document)
# Font changes in a roff page (\fBKey\fR) must not glue a key to a letter.
string(REGEX REPLACE "\\\\f[BIRP]" " " document "${document}")
set(missing)
foreach(source IN LISTS SOURCES)
  file(READ ${source} code)
  string(REGEX MATCHALL "Read[A-Za-z]*\\([^;\"()]*\"[A-Za-z0-9]+\"" reads "${code}")
  if(NOT reads)
    message(FATAL_ERROR "${source}: no Option.ini key found; the key pattern of this check needs mending")
  endif()
  foreach(read IN LISTS reads)
    string(REGEX REPLACE "^.*\"([A-Za-z0-9]+)\"$" "\\1" key "${read}")
    # A whole word: DelayMinutes2 does not name DelayMinutes.
    string(REGEX MATCH "[^A-Za-z0-9]${key}[^A-Za-z0-9]" named "${document}")
    if(NOT named)
      list(APPEND missing ${key})
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "${DOCUMENT} does not name these Option.ini keys: ${missing}")
endif()
