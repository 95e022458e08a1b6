#include "tests/builder/PictureBombs.h"

#include <cstring>

namespace {

void AppendU16BE(TBytes& Out, uint16_t Value) {
  Out.push_back(static_cast<unsigned char>(Value >> 8));
  Out.push_back(static_cast<unsigned char>(Value & 0xFF));
}

void AppendMarker(TBytes& Out, unsigned char Marker, const TBytes& Body) {
  Out.push_back(0xFF);
  Out.push_back(Marker);
  AppendU16BE(Out, static_cast<uint16_t>(Body.size() + 2));
  AppendBytes(Out, Body);
}

} // namespace

TBytes JpegDeclaring(uint16_t Width, uint16_t Height, uint32_t Scans) {
  TBytes Out{0xFF, 0xD8};
  AppendMarker(Out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); // as the probe wants
  TBytes Quant{0x00}; // 8-bit table 0, all ones
  Quant.resize(65, 1);
  AppendMarker(Out, 0xDB, Quant);
  TBytes Frame{8};
  AppendU16BE(Frame, Height);
  AppendU16BE(Frame, Width);
  AppendBytes(Frame, {1, 1, 0x11, 0}); // one component, no subsampling, table 0
  AppendMarker(Out, Scans > 0 ? 0xC2 : 0xC0, Frame);
  // DC and AC table 0 with one 1-bit code for symbol 0 (a zero difference; end of block).
  for (unsigned char Class : {0x00, 0x10}) {
    TBytes Table{Class, 1};
    Table.resize(17, 0);
    Table.push_back(0);
    AppendMarker(Out, 0xC4, Table);
  }
  if (Scans == 0) {
    AppendMarker(Out, 0xDA, {1, 1, 0x00, 0, 63, 0});
  } else {
    AppendMarker(Out, 0xDA, {1, 1, 0x00, 0, 0, 0}); // the DC scan, then the AC ones
    for (uint32_t i = 1; i < Scans; ++i)
      AppendMarker(Out, 0xDA, {1, 1, 0x00, 1, 63, 0});
  }
  Out.push_back(0xFF);
  Out.push_back(0xD9);
  return Out;
}

TBytes DdsHeaderDeclaring(uint32_t Width, uint32_t Height, const char* FourCC) {
  TBytes Out = Bytes("DDS ");
  AppendU32LE(Out, 124);
  AppendU32LE(Out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, format, size
  AppendU32LE(Out, Height);
  AppendU32LE(Out, Width);
  const uint32_t BlockBytes =
      std::strcmp(FourCC, "DXT1") == 0 || std::strcmp(FourCC, "ATI1") == 0 ? 8 : 16;
  AppendU32LE(Out, static_cast<uint32_t>(uint64_t{(Width + 3) / 4} * ((Height + 3) / 4) *
                                         BlockBytes)); // the linear size, clamped by the type
  AppendU32LE(Out, 0);                                 // depth
  AppendU32LE(Out, 1);                                 // one level
  Out.resize(76, 0);                                   // reserved
  AppendU32LE(Out, 32);                                // pixel format size
  AppendU32LE(Out, 0x4);                               // FourCC
  AppendText(Out, std::string_view(FourCC, 4));
  Out.resize(108, 0);
  AppendU32LE(Out, 0x1000); // texture
  Out.resize(128, 0);
  return Out;
}
