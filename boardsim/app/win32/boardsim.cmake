# rs232board-sim on Windows: the quit from the console, no link, the help for Windows.
target_sources(rs232board-sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Link_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitSignals_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Usage_win.cpp)
# MinGW's time.h has the thread-safe localtime_r only when asked for it.
target_compile_definitions(rs232board-sim PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_version_info(rs232board-sim "RS232 Board: virtuelle Platine")

# The tool started beside the board (--start-tool), a library of its own for its tests.
add_library(board_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/../Tool.h
  ${CMAKE_CURRENT_LIST_DIR}/Tool_win.cpp)
target_include_directories(board_tool PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(rs232board-sim PRIVATE board_tool)
