# Fails when a program source outside a platform backend includes a system or library header that belongs to
# one: what the program asks of the operating system and of platform libraries goes through a seam whose
# backends (<Name>UnitLinux.cpp, <Name>UnitWindows.cpp) alone include them, so every other program source
# builds on each platform (docs/development.md, Platform seams).
# Run with -DSOURCE_DIR=<repository root> -DPROGRAM_FOLDERS=<program folders>; the build passes them.
cmake_minimum_required(VERSION 3.25)
foreach(required SOURCE_DIR PROGRAM_FOLDERS)
  if("${${required}}" STREQUAL "")
    message(FATAL_ERROR "Run with -D${required}=...; the build passes it (tests/CMakeLists.txt)")
  endif()
endforeach()

# The headers of a backend: POSIX and Linux, and the libraries the Linux backends use.
set(contained_headers
  "unistd\\.h" "sys/.*" "fcntl\\.h" "poll\\.h" "pwd\\.h" "grp\\.h" "signal\\.h" "netinet/.*" "arpa/.*" "netdb\\.h"
  "dlfcn\\.h" "pthread\\.h" "pugixml\\.hpp" "sodium\\.h" "soci/.*" "libpq-fe\\.h" "microhttpd\\.h" "libintl\\.h"
  "libudev\\.h" "windows\\.h" "winsock2\\.h" "ws2tcpip\\.h")
list(JOIN contained_headers "|" contained_pattern)
set(backend_pattern "(Linux|Windows)\\.cpp$")

set(violations "")
foreach(folder ${PROGRAM_FOLDERS})
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(SORT sources)
  foreach(source ${sources})
    if(source MATCHES "${backend_pattern}")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines)
    set(line 0)
    foreach(text IN LISTS lines)
      math(EXPR line "${line} + 1")
      if(text MATCHES "^[ \t]*#[ \t]*include[ \t]*<(${contained_pattern})>")
        list(APPEND violations "${source}:${line}: <${CMAKE_MATCH_1}> belongs in a platform backend (*Linux.cpp, *Windows.cpp)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  list(JOIN violations "\n  " listed)
  message(FATAL_ERROR "${count} include(s) of platform headers outside a backend:\n  ${listed}")
endif()
