# The export table the build reads from the library's header (reader/ExportList.cmake), on small headers:
# each case's header, and the names with their argument counts it gives or the words it fails with.
# Run with -DWORK_DIR=<scratch directory>; a run with -DHEADER=<file> prints one header's table.
include(${CMAKE_CURRENT_LIST_DIR}/../../reader/ExportList.cmake)
if(DEFINED HEADER)
  kx720_reader_exports(${HEADER} names argument_counts)
  set(table "")
  foreach(name count IN ZIP_LISTS names argument_counts)
    string(APPEND table " ${name}:${count}")
  endforeach()
  message("table:${table}")
  return()
endif()

set(cases Read Definitions Wrapped Indented OtherReturnType NoExport)
set(Read_header [=[
KX720_EXPORT int32_t KX720_CALL OpenReader(int32_t mode);
// Reads one block.
KX720_EXPORT int32_t KX720_CALL ReadBLK(int32_t block, uint8_t* data);  // data: 16 bytes
KX720_EXPORT int32_t KX720_CALL CloseReader(void);
]=])
set(Read_expected "table: OpenReader:1 ReadBLK:2 CloseReader:0")
set(Definitions_header [=[
#define KX720_EXPORT extern "C" KX720_VISIBLE
#  define KX720_EXPORT extern KX720_VISIBLE
KX720_EXPORT int32_t KX720_CALL ReadRFID(uint8_t* card);
]=])
set(Definitions_expected "table: ReadRFID:1")
set(Wrapped_header [=[
KX720_EXPORT int32_t KX720_CALL OpenReader(int32_t mode);
KX720_EXPORT int32_t KX720_CALL ReadBLK(int32_t block,
                                        uint8_t* data);
]=])
set(Wrapped_expected "an export is declared otherwise.*ReadBLK\\(int32_t block,")
set(Indented_header [=[
  KX720_EXPORT int32_t KX720_CALL OpenReader(int32_t mode);
]=])
set(Indented_expected "an export is declared otherwise.*OpenReader")
set(OtherReturnType_header [=[
KX720_EXPORT uint32_t KX720_CALL OpenReader(int32_t mode);
]=])
set(OtherReturnType_expected "an export is declared otherwise.*OpenReader")
set(NoExport_header [=[
// nothing declared
]=])
set(NoExport_expected "declares no export")

set(failures "")
foreach(case ${cases})
  set(header ${WORK_DIR}/${case}.h)
  file(WRITE ${header} "${${case}_header}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -P ${CMAKE_CURRENT_LIST_FILE}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  # Error messages come wrapped: compare the words.
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  string(STRIP "${output}" output)
  set(succeeded FALSE)
  if(result EQUAL 0)
    set(succeeded TRUE)
  endif()
  if(${case}_expected MATCHES "^table:")
    set(as_expected FALSE)
    if(succeeded AND output STREQUAL ${case}_expected)
      set(as_expected TRUE)
    endif()
  else()
    set(as_expected FALSE)
    if(NOT succeeded AND output MATCHES "${${case}_expected}")
      set(as_expected TRUE)
    endif()
  endif()
  if(NOT as_expected)
    list(APPEND failures "${case}: expected ${${case}_expected}, got (exit ${result}) ${output}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "the export table reads headers wrongly:\n  ${listed}")
endif()
