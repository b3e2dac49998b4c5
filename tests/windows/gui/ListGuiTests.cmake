# Writes one CTest test per test of the Wine window harness, each run by `wine-tests gui` on the
# tests' X server. Called at build time with HARNESS, OUTPUT, WINE_TESTS, CASES, PROGRAM, PROBE,
# LOCALES, and AFTER, the tests each must follow.
execute_process(COMMAND ${HARNESS} --gtest_list_tests OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HARNESS} could not list its tests")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" name)
  if(name STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^ ")
    set(suite ${name})
    continue()
  endif()
  # Table/WineWindow.Behaves/NoLibrary -> windows.gui.table.NoLibrary,
  # CodePages/OnCodePage.EveryCharacterOfEveryControlHasAGlyph/Cyrillic1251
  #   -> windows.gui.codepages.Cyrillic1251
  if(suite MATCHES "^([A-Za-z]+)/")
    string(TOLOWER "${CMAKE_MATCH_1}" table)
    string(REGEX REPLACE "^.*/" "" short "${name}")
    set(test_name windows.gui.${table}.${short})
  else()
    set(test_name windows.gui.${suite}${name})
  endif()
  string(APPEND text
    "add_test(${test_name} ${WINE_TESTS} gui ${HARNESS} --gtest_filter=${suite}${name})\n"
    # Wine starts the program and the probe, seconds on a busy machine; a case then waits for
    # up to some thirty clicks and keys to take effect, each within the driver's bound.
    "set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED \"wine;wine_gui\" "
    "RESOURCE_LOCK wine TIMEOUT 60 DEPENDS \"${AFTER}\" "
    "ENVIRONMENT \"GUI_CASES=${CASES};GUI_PROGRAM=${PROGRAM};GUI_PROBE=${PROBE};GUI_LOCALES=${LOCALES}\")\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
