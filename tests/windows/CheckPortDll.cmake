# Fails unless the DLL MODULE exports exactly the five entry points under their plain names, and
# imports only from Windows' own DLLs, none of the compiler's run-time DLLs (libgcc_s_*,
# libstdc++-*, libwinpthread-*), which a machine running the program would not have.
set(expected CLOSECOM OPENCOM READBYTE SENDBYTE TIMEOUT)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${MODULE}: ${status}")
endif()

# The export names follow the "[Ordinal/Name Pointer] Table" heading, one "[ n] NAME" a line,
# up to an empty line. Brackets are taken out first: CMake's lists treat them specially.
string(REGEX MATCH "Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${listing}")
string(REPLACE "[" " " table "${table}")
string(REPLACE "]" " " table "${table}")
string(REGEX MATCHALL "[0-9]+ +[A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9]+ +" "" name "${entry}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports are [${exported}], expected [${expected}]")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${MODULE}")
endif()
foreach(import IN LISTS imports)
  if(import MATCHES "DLL Name: lib")
    message(FATAL_ERROR "${MODULE} needs a compiler run-time DLL: ${import}")
  endif()
endforeach()
