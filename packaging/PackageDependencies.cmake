# Read by cpack before it makes the packages: the dependencies of the reader library and of the window
# plug-in, read from the built files by dpkg-shlibdeps. CPack's own reading would also give these two
# packages maintainer scripts that call ldconfig, where the library's package has a trigger instead.
function(kx720_add_library_depends package file)
  set(work ${CPACK_PACKAGE_DIRECTORY}/shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "")
  # The plug-in's symbols from kx720hand are in no library; dpkg-shlibdeps warns of each.
  execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${file} WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${output}")
  if(CPACK_KX720_${package}_DEPENDS)
    set(depends "${CPACK_KX720_${package}_DEPENDS}, ${depends}")
  endif()
  set(CPACK_DEBIAN_${package}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

kx720_add_library_depends(LIBRARY ${CPACK_KX720_LIBRARY_FILE})
kx720_add_library_depends(DESK ${CPACK_KX720_DESK_FILE})
