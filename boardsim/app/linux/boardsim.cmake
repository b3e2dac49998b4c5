# rs232board-sim on Linux: the quit signals through a signalfd, a link to the pseudo-terminal.
target_sources(rs232board-sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Console_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Link_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitSignals_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Usage_linux.cpp)

# The tool started beside the board (--start-tool), a library of its own for its tests.
add_library(board_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/../Tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Tool.h
  ${CMAKE_CURRENT_LIST_DIR}/Tool_linux.cpp)
target_include_directories(board_tool PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(rs232board-sim PRIVATE board_tool)
