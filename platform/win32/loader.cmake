# The loader calls are the system's own.
set_target_properties(platform_loader PROPERTIES LINKER_LANGUAGE CXX)
# The safe library search switches itself on at start-up (see Windows_win.cpp). Its object
# goes straight onto the link line of every program using the loader: from an archive the
# linker would drop it, as nothing refers to it.
add_library(platform_library_search OBJECT ${CMAKE_CURRENT_LIST_DIR}/Windows_win.cpp)
target_include_directories(platform_library_search PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(platform_loader INTERFACE $<TARGET_OBJECTS:platform_library_search>)
# GetProcAddress returns the system's FARPROC, which callers must cast to the entry point's
# real type; GCC warns on that cast unless the source type is void (*)(), as glibc's shim's is.
target_compile_options(platform_loader INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wno-cast-function-type>)
