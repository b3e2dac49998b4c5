# The window of Windows' own controls.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Controls_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Forms_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListBox_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Shape_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Win32Controls.h)
target_include_directories(platform PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Windows' own: the common controls besides user32 and gdi32, which every program links.
target_link_libraries(platform PUBLIC comctl32)

# Windows calls the program's WinMain itself.
add_library(platform_entry OBJECT ${CMAKE_CURRENT_LIST_DIR}/Entry_win.cpp)
target_link_libraries(platform_entry PRIVATE platform)
