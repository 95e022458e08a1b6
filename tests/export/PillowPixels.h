#pragma once
// What Pillow (Debian's python3-pil) reads from a PNG file the program wrote: its mode, size and
// pixels as RGBA, to hold against the pixels the program meant to write.

#include "tests/extract/ExternalDecoder.h"
#include "tests/builder/ArchiveBuilder.h"

#include <cstdint>
#include <sstream>
#include <string>

struct TPillowPicture {
  bool Read = false;
  std::string Output; // Pillow's words when it could not read the file
  std::string Format; // "PNG", "JPEG", ...
  std::string Mode;   // "RGB", "RGBA", ...
  uint32_t Width = 0;
  uint32_t Height = 0;
  TBytes Rgba; // the pixels converted to RGBA by Pillow
};

inline TPillowPicture PillowPicture(const TTempFolder& Temp, const std::string& Path) {
  static const char* const Script = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
open(sys.argv[2], "wb").write(image.convert("RGBA").tobytes())
print(image.format, image.mode, image.size[0], image.size[1])
)";
  TPillowPicture Picture;
  const std::string Raw = Temp.File("pillow.rgba");
  const TProgramResult Run = RunPillow(Script, {Path, Raw});
  Picture.Output = Run.Output;
  if (Run.ExitCode != 0)
    return Picture;
  std::istringstream Words(Run.Output);
  Picture.Read =
      static_cast<bool>(Words >> Picture.Format >> Picture.Mode >> Picture.Width >> Picture.Height);
  Picture.Rgba = ReadFileBytes(Raw);
  return Picture;
}

// A DDS file header as the published format lays it out, for textures made in a test.
inline TBytes DdsHeaderBytes(uint32_t Width, uint32_t Height, uint32_t Levels, const char* FourCC) {
  TBytes Out = Bytes("DDS ");
  for (uint32_t Value : {124u, 0xA1007u, Height, Width, 0u, 0u, Levels})
    AppendU32LE(Out, Value);
  Out.resize(76, 0);
  AppendU32LE(Out, 32);
  AppendU32LE(Out, 4); // the FourCC names the format
  Out.insert(Out.end(), FourCC, FourCC + 4);
  Out.resize(108, 0);
  AppendU32LE(Out, 0x401008);
  Out.resize(128, 0);
  return Out;
}

// An 8 x 4 DXT5 texture: its left block red and wholly transparent, its right block green and
// opaque. A premultiplied path would turn the left block black.
inline TBytes TransparentRedDxt5() {
  TBytes Dds = DdsHeaderBytes(8, 4, 1, "DXT5");
  const TBytes Clear = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  const TBytes Opaque = {255, 255, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
  AppendBytes(Dds, Clear);
  AppendBytes(Dds, Opaque);
  return Dds;
}
