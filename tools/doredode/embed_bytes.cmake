# Writes OUTPUT, a C++ source holding the bytes of INPUT as the array NAME
# (and NAME_size) in namespace doredode.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made by embed_bytes.cmake from ${INPUT}; do not edit.\n"
  "#include <cstdint>\n\n"
  "namespace doredode {\n\n"
  "extern const uint8_t ${NAME}[];\n"
  "extern const uint32_t ${NAME}_size;\n"
  "alignas(32) const uint8_t ${NAME}[] = {\n    ${bytes}\n};\n"
  "const uint32_t ${NAME}_size = ${size};\n\n"
  "}  // namespace doredode\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
