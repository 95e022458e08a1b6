# Writes OUTPUT, a C++ source holding every payload file of DIR as a byte array, so that
# make-demo-archive carries its payloads inside the program and runs from any folder.
#   cmake -DDIR=<folder> -DOUTPUT=<file.cpp> -P EmbedFiles.cmake
file(GLOB inputs RELATIVE ${DIR} ${DIR}/*.png ${DIR}/*.jpg ${DIR}/*.ogg ${DIR}/*.dds)
list(SORT inputs)
set(arrays "")
set(table "")
set(number 0)
foreach(name ${inputs})
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  string(APPEND arrays "const unsigned char File${number}[${size}] = {\n  ${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", File${number}, ${size}},\n")
  math(EXPR number "${number} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from tests/data by tools/EmbedFiles.cmake; do not edit.
#include \"tools/EmbeddedPayloads.h\"

namespace {
${arrays}} // namespace

std::span<const TEmbeddedFile> EmbeddedFiles() {
  static const TEmbeddedFile Files[] = {
${table}  };
  return Files;
}
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
