# What both Windows toolchains share; KX720_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${KX720_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KX720_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KX720_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KX720_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows 7 and later: WSAPoll and the SetupAPI calls the reader uses.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN)
# The compiler's own runtime is linked in, so the DLL and the test programs need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# What integrators ship carries no symbols.
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
