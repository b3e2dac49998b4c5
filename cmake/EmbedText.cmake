# Script mode: writes the file INPUT into the C++ source OUTPUT as the byte string
# `extern const std::string_view NAME`, so the program carries it and reads no file at run time.
# Bytes rather than a string literal: any content goes through, and no compiler's limit on the
# length of a literal applies.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Made by the build from ${source_name}.\n"
  "#include <string_view>\n\n"
  "namespace {\n"
  "constexpr char Bytes[] = {\n    ${bytes}};\n"
  "} // namespace\n\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME}(Bytes, sizeof Bytes);\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
