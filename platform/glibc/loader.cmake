# LoadLibraryA and GetProcAddress over glibc's dynamic loader, each module file checked first.
target_sources(platform_loader PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ElfCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElfCheck.h
  ${CMAKE_CURRENT_LIST_DIR}/Windows_glibc.cpp)
target_link_libraries(platform_loader PUBLIC ${CMAKE_DL_LIBS})
