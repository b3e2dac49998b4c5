# The port library on Windows: a communications port, or a line on the network (Winsock).
target_sources(Port PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Port_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Io_win.cpp ${CMAKE_CURRENT_LIST_DIR}/Io_win.h
  ${CMAKE_CURRENT_LIST_DIR}/Socket_win.cpp)
target_link_libraries(Port PRIVATE ws2_32)

# The .def file lists the exports: exactly the entry points, under their plain names.
set(port_def_exports "")
foreach(entry IN LISTS PORT_ENTRY_POINTS)
  string(APPEND port_def_exports "    ${entry}\n")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/Port.def.in Port.def @ONLY)
target_sources(Port PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/Port.def)
add_version_info(Port "RS232 Board: Port-Bibliothek (serielle Schnittstelle)")
if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # __stdcall names carry an "@n" suffix (OPENCOM@4): GNU ld is to export them without it,
  # and to take the .def file's plain names for them, as meant, without a warning.
  target_link_options(Port PRIVATE LINKER:--kill-at LINKER:--enable-stdcall-fixup)
endif()
