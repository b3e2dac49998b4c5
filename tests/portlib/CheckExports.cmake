# Fails unless MODULE defines exactly the five entry points as dynamic symbols, nothing else.
set(expected CLOSECOM OPENCOM READBYTE SENDBYTE TIMEOUT)

execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${status}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
foreach(entry IN LISTS lines)
  # "address type name"; the name is the last field.
  string(REGEX REPLACE "^.* " "" name "${entry}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports are [${exported}], expected [${expected}]")
endif()
