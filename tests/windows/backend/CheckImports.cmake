# Fails unless PROGRAM is a Windows GUI program that imports only from Windows' own DLLs: none of
# the compiler's run-time (libgcc_s_*, libstdc++-*, libwinpthread-*), no toolkit, nothing a PC
# running it would lack.
#   cmake -DOBJDUMP=objdump -DPROGRAM=path -P CheckImports.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT OBJDUMP OR NOT PROGRAM)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=... -DPROGRAM=... -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
set(windows_own advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ole32 oleaut32 shell32 ucrtbase
  user32 uxtheme version ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${PROGRAM}: ${status}")
endif()
if(NOT listing MATCHES "Subsystem[ \t]+0+2[ \t]")
  message(FATAL_ERROR "${PROGRAM} is not a GUI program (subsystem 2)")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" stem "${dll}")
  if(NOT stem IN_LIST windows_own AND NOT stem MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${PROGRAM} needs ${dll}, which is not Windows' own")
  endif()
endforeach()
