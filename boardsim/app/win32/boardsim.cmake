# rs232board-sim on Windows: the console it was started from, the quit from it, no link, the
# help for Windows.
target_sources(rs232board-sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Console_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Link_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitSignals_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Usage_win.cpp)
# MinGW's time.h has the thread-safe localtime_r only when asked for it.
target_compile_definitions(board_event_text PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_version_info(rs232board-sim "RS232 Board: virtuelle Platine")

# The tool started beside the board (--start-tool), a library of its own for its tests.
add_library(board_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/../Tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Tool.h
  ${CMAKE_CURRENT_LIST_DIR}/Tool_win.cpp)
target_include_directories(board_tool PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(rs232board-sim PRIVATE board_tool)
if(RS232BOARD_WITH_GUI)
  # A GUI program, so that its shortcut opens no console window; it carries the tool's manifest
  # (the themed controls, DPI awareness) and icon.
  set_target_properties(rs232board-sim PROPERTIES WIN32_EXECUTABLE ON)
  target_link_libraries(rs232board-sim PRIVATE rs232board_resources)
endif()
