# 64-bit Windows with mingw-w64 (posix threads), for the reader DLL and its tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KX720_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# ctest runs the test programs under Wine (Debian keeps wine64 out of PATH).
find_program(KX720_WINE64 wine64 PATHS /usr/lib/wine)
if(KX720_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KX720_WINE64})
endif()
