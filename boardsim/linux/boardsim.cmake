# The virtual board on Linux: a pseudo-terminal or a serial device (termios), a TCP socket, and
# the board's thread waiting with poll(2).
target_sources(boardsim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LineHandle.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenLine_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketLine_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminalLine.h
  ${CMAKE_CURRENT_LIST_DIR}/TerminalLine_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Waiter_linux.cpp)
target_include_directories(boardsim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
