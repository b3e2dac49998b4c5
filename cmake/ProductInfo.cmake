# What the program, Port.dll and the installer say of themselves on Windows' Details tab, from one
# place: the product's name and maker, the project's version, and the licence's copyright line.
set(RS232BOARD_PRODUCT_NAME "RS232 Board")
set(RS232BOARD_VENDOR "rs232board developers")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE RS232BOARD_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE)

# Gives a Windows program or DLL its version information (VersionInfo.rc.in), describing it as
# DESCRIPTION (plain ASCII: the resource compiler is told no code page), kept in the target's
# property VERSION_DESCRIPTION. Elsewhere nothing.
function(add_version_info target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(version_file_type VFT_APP)
  else()
    set(version_file_type VFT_DLL)
  endif()
  set(version_description "${description}")
  set(version_file_name $<TARGET_FILE_NAME:${target}>)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  # The file name is known only at generation time, so the script is configured, then generated.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${script}.in @ONLY)
  file(GENERATE OUTPUT ${script} INPUT ${script}.in)
  target_sources(${target} PRIVATE ${script})
  set_target_properties(${target} PROPERTIES VERSION_DESCRIPTION "${description}")
endfunction()
