# The hardening Debian builds its own daemons with (dpkg-buildflags, hardening=+all): a stack protector with
# stack-clash and control-flow protection, read-only relocations bound at start, and position-independent
# executables in every build type; checked buffer functions (_FORTIFY_SOURCE) wherever the code is
# optimised. The Windows cross builds produce no ELF files, where none of this applies.
if(WIN32)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
add_link_options(LINKER:-z,relro LINKER:-z,now)
# -pie on every executable's link line, not just -fPIE on its objects.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
# _FORTIFY_SOURCE needs optimisation (glibc warns without it) and only gets in the way of the sanitizers,
# which check every access themselves.
if(NOT (KX720_SANITIZE OR KX720_FUZZ OR KX720_TSAN))
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
