# Fails when a process-wide value of the program escapes the tests' guard: every mutable variable defined at
# namespace scope in the program folders (a definition at column 0 that is not const or constexpr) must be
# put back by tests/support/ProcessWideValues.h, be a kind's device (DeviceSlotOf<Name> in a kind's
# descriptor, which the guard walks), or be kept out below with its reason.
# Run with -DSOURCE_DIR=<repository root> -DFOLDERS=<the program folders>.
cmake_minimum_required(VERSION 3.25)

# <file relative to the root>:<name>, each with why the guard leaves it alone.
set(kept_out
  # A lock, not a value: nothing to restore.
  hand/KX720HandUnit.cpp:DeviceLock
  # Mirrors the reader library's own session, which a test cannot put back; the tests of the KX720 device
  # open and close the port themselves.
  hand/KX720HandUnit.cpp:ReaderOpened
  # Installed and removed by the widget tests' fixture around each test (TMessageBox::InstallScript).
  admin/MessageBoxUnit.cpp:ActiveScript
  # Lowered by the test programs on purpose, for all of their tests (TPasswordHash::SetCost).
  admin/PasswordHashUnit.cpp:CurrentCost
  # The stand-in for a missing hand device holds no state: every call fails alike.
  hand/HandOperationUnit.cpp:NoDevice
  # Set by the listener's owner before the servers start and cleared after they stop; a lock beside it.
  hand/HandOperationUnit.cpp:Listener
  hand/HandOperationUnit.cpp:ListenerLock
  # The lock and the wake of the pauses that the stop cuts short, beside ServerStopping: nothing to restore.
  interface/GlobalsUnit.cpp:StoppingLock
  interface/GlobalsUnit.cpp:StoppingBegun
)

file(READ ${SOURCE_DIR}/tests/support/ProcessWideValues.h guard)
set(device_slots "")
foreach(folder ${FOLDERS})
  file(GLOB descriptors ${SOURCE_DIR}/${folder}/*KindUnit.cpp)
  foreach(descriptor ${descriptors})
    file(READ ${descriptor} text)
    string(REGEX MATCHALL "DeviceSlotOf<[A-Za-z_][A-Za-z0-9_]*>" slots "${text}")
    list(APPEND device_slots ${slots})
  endforeach()
endforeach()

set(uncovered "")
foreach(folder ${FOLDERS})
  file(GLOB sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    # A type (no parentheses), a name, then an initialiser or the end of the statement.
    file(STRINGS ${SOURCE_DIR}/${source} definitions ENCODING UTF-8
         REGEX "^[A-Za-z_][A-Za-z0-9_:<>, *&]*[ *&][A-Za-z_][A-Za-z0-9_]*(\\[[^]]*\\])? *(=.*|{.*|;)$")
    foreach(definition ${definitions})
      if(definition MATCHES "^(extern|using|typedef|namespace|class|struct|enum|union|friend|template|return|delete|goto|case|public|private|protected) ")
        continue()
      endif()
      # A constant, unless only what it points to is (const char* Name).
      if(definition MATCHES "^(inline |static )?constexpr " OR (definition MATCHES "^(inline |static )?const " AND
         NOT definition MATCHES "\\* *[A-Za-z_][A-Za-z0-9_]*(\\[[^]]*\\])? *(=|{|;|$)"))
        continue()
      endif()
      string(REGEX REPLACE "^[A-Za-z_][A-Za-z0-9_:<>, *&]*[ *&]([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${definition}")
      if(guard MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
        continue()
      endif()
      list(FIND device_slots "DeviceSlotOf<${name}>" slot)
      list(FIND kept_out "${source}:${name}" kept)
      if(slot EQUAL -1 AND kept EQUAL -1)
        string(REGEX REPLACE ";$" "" definition "${definition}")
        list(APPEND uncovered "${source}: ${definition}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(uncovered)
  list(JOIN uncovered "\n  " listed)
  message(FATAL_ERROR "Process-wide values the tests' guard (tests/support/ProcessWideValues.h) does not put "
                      "back:\n  ${listed}\nAdd each there, or to the kept-out list of ${CMAKE_CURRENT_LIST_FILE} "
                      "with its reason.")
endif()
