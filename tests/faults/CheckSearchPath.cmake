# Fails unless every folder in PROGRAM's library search path (RUNPATH or RPATH) is absolute or
# relative to the program itself ($ORIGIN). The loader reads an empty or relative entry against
# the working directory, so a port library planted there would be loaded.
file(READ_ELF ${PROGRAM} RUNPATH runpath RPATH rpath CAPTURE_ERROR error)
if(error)
  message(FATAL_ERROR "cannot read ${PROGRAM}: ${error}")
endif()

foreach(kind runpath rpath)
  # READ_ELF gives the entries as a list, empty ones included.
  foreach(entry IN LISTS ${kind})
    if(NOT entry MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
      message(FATAL_ERROR "${kind} of ${PROGRAM} has the entry '${entry}', which the loader "
                          "reads against the working directory: [${${kind}}]")
    endif()
  endforeach()
endforeach()
