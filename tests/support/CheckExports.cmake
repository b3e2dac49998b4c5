# Fails unless MODULE exports exactly the port library's entry points, nothing else.
#   -DMODULE=path         the library
#   -DENTRY_POINTS=A,B,.. the entry points (PORT_ENTRY_POINTS, joined with commas)
#   -DNM=nm               for an ELF module: its defined dynamic symbols
#   -DOBJDUMP=objdump     for a Windows DLL: its export table; then it must also import only
#                         from Windows' own DLLs, none of the compiler's run-time DLLs
#                         (libgcc_s_*, libstdc++-*, libwinpthread-*), which a machine running
#                         the program would not have.
if(NOT MODULE OR NOT ENTRY_POINTS OR (NOT NM AND NOT OBJDUMP))
  message(FATAL_ERROR "usage: cmake -DMODULE=... -DENTRY_POINTS=... -DNM=...|-DOBJDUMP=... -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
string(REPLACE "," ";" expected "${ENTRY_POINTS}")
list(SORT expected)

if(NM)
  set(tool ${NM})
  set(arguments -D --defined-only)
else()
  set(tool ${OBJDUMP})
  set(arguments -p)
endif()
execute_process(COMMAND ${tool} ${arguments} ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${tool} failed on ${MODULE}: ${status}")
endif()

if(NM)
  # "address type name", one a line: the name is the last field.
  string(REGEX MATCHALL "[^ \n]+\n" entries "${listing}")
  set(not_the_name "\n$")
else()
  # The export names follow the "[Ordinal/Name Pointer] Table" heading, one "[ n] NAME" a line,
  # up to an empty line. Brackets are taken out first: CMake's lists treat them specially.
  string(REGEX MATCH "Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${listing}")
  string(REPLACE "[" " " table "${table}")
  string(REPLACE "]" " " table "${table}")
  string(REGEX MATCHALL "[0-9]+ +[A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
  set(not_the_name "^[0-9]+ +")
endif()
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "${not_the_name}" "" name "${entry}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports are [${exported}], expected [${expected}]")
endif()

if(OBJDUMP)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
  if(NOT imports)
    message(FATAL_ERROR "no imports found in ${MODULE}")
  endif()
  foreach(import IN LISTS imports)
    if(import MATCHES "DLL Name: lib")
      message(FATAL_ERROR "${MODULE} needs a compiler run-time DLL: ${import}")
    endif()
  endforeach()
endif()
