# The virtual board on Windows: a TCP socket (Winsock), a communications port through the port
# library (Port.dll, bound as the tool binds it), and the board's thread waiting with select().
target_sources(boardsim PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ComLine.h
  ${CMAKE_CURRENT_LIST_DIR}/ComLine_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineHandle.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenLine_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketLine_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Waiter_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Winsock_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Winsock_win.h)
target_include_directories(boardsim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(boardsim PRIVATE board ws2_32)
