# The port library on Linux: a terminal device, or a line on the network.
target_sources(Port PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Port_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Speeds_linux.h
  ${CMAKE_CURRENT_LIST_DIR}/Io_linux.cpp ${CMAKE_CURRENT_LIST_DIR}/Io_linux.h
  ${CMAKE_CURRENT_LIST_DIR}/Socket_linux.cpp)

# Hidden visibility does not cover what the C++ library's headers export themselves: a version
# script made from the one list of entry points exports exactly those.
set(port_map_exports "")
foreach(entry IN LISTS PORT_ENTRY_POINTS)
  string(APPEND port_map_exports "    ${entry};\n")
endforeach()
set(port_exports ${CMAKE_CURRENT_BINARY_DIR}/Port.map)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Port.map.in ${port_exports} @ONLY)
target_link_options(Port PRIVATE "LINKER:--version-script=${port_exports}")
set_property(TARGET Port APPEND PROPERTY LINK_DEPENDS ${port_exports})
