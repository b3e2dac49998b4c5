# Each layer's backend is picked once, here: a folder of the layer named after the backend, with
# a CMake file named after the layer that adds its own sources. A new backend is a new folder and
# its name as the value.
if(WIN32)
  set(system_window_backend win32)
  set(system_loader_backend win32)
  set(system_port_backend win32)
  set(system_boardsim_backend win32)
else()
  set(system_window_backend qt)
  set(system_loader_backend glibc)
  set(system_port_backend linux)
  set(system_boardsim_backend linux)
endif()
set(RS232BOARD_WINDOW_BACKEND ${system_window_backend} CACHE STRING
  "What draws the window: a folder of platform/ with a window.cmake (qt, win32)")
set(RS232BOARD_LOADER_BACKEND ${system_loader_backend} CACHE STRING
  "What loads the port library: a folder of platform/ with a loader.cmake (glibc, win32)")
set(RS232BOARD_PORT_BACKEND ${system_port_backend} CACHE STRING
  "What drives the line: a folder of portlib/ with a port.cmake (linux, win32)")
set(RS232BOARD_BOARDSIM_BACKEND ${system_boardsim_backend} CACHE STRING
  "What the virtual board's line and program run on: a folder of boardsim/ and of boardsim/app/ with a boardsim.cmake (linux, win32)")
set_property(CACHE RS232BOARD_WINDOW_BACKEND PROPERTY STRINGS qt win32)
set_property(CACHE RS232BOARD_LOADER_BACKEND PROPERTY STRINGS glibc win32)
set_property(CACHE RS232BOARD_PORT_BACKEND PROPERTY STRINGS linux win32)
set_property(CACHE RS232BOARD_BOARDSIM_BACKEND PROPERTY STRINGS linux win32)

# Adds the chosen backend of a layer to the targets the calling folder has made.
macro(add_backend layer backend)
  set(backend_file ${CMAKE_CURRENT_SOURCE_DIR}/${backend}/${layer}.cmake)
  if(NOT EXISTS ${backend_file})
    message(FATAL_ERROR "No ${layer} backend \"${backend}\": ${backend_file} is missing")
  endif()
  include(${backend_file})
endmacro()
