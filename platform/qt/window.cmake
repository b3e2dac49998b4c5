# The window over Qt 6 Widgets. Qt is found for the whole build: the program, the virtual board's
# window and the tests use it too.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets GLOBAL)

# Qt's start where there may be no display, shared with the virtual board's window.
add_library(qt_start STATIC ${CMAKE_CURRENT_LIST_DIR}/QtStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtStart.h)
target_include_directories(qt_start PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qt_start PUBLIC Qt6::Widgets)

target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Controls_qt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Forms_qt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ListBox_qt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtControls.h
  ${CMAKE_CURRENT_LIST_DIR}/Shape_qt.cpp)
target_include_directories(platform PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(platform PUBLIC Qt6::Widgets PRIVATE qt_start)

add_library(platform_entry OBJECT ${CMAKE_CURRENT_LIST_DIR}/Entry_qt.cpp)
target_link_libraries(platform_entry PRIVATE platform)
