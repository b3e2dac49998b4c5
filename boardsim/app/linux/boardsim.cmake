# rs232board-sim on Linux: the quit signals through a signalfd, a link to the pseudo-terminal.
target_sources(rs232board-sim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Console_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Link_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitSignals_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Usage_linux.cpp)
