# A Windows program's or DLL's debug information moved into a file of its own beside it
# (NAME.debug, which gdb finds through the debug link the file keeps). Windows and Wine read a
# program whole as it starts: with its debug information inside, rs232board.exe is fifteen
# times its size and starts a fifth slower.
function(split_debug_info target)
  if(NOT MINGW OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(file $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${file}.debug ${file}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
