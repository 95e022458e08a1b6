#include "preview/JpegPixels.h"

#include "catalogue/Probe.h"
#include "preview/Refusal.h"

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// libjpeg reports errors by a long jump out of its code. Every function below that calls setjmp
// keeps its state in objects of its caller, so that nothing it changes is lost.

struct TJpegErrors {
  jpeg_error_mgr Manager; // first, so that libjpeg's pointer to it is a pointer to this
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

void JpegFailed(j_common_ptr Info) {
  auto* Errors = reinterpret_cast<TJpegErrors*>(Info->err);
  (*Info->err->format_message)(Info, Errors->Message);
  std::longjmp(Errors->Jump, 1);
}

// Warnings (a stream cut short, a damaged marker) are not failures: libjpeg goes on with what
// it has, as every picture viewer does.
void JpegWarned(j_common_ptr, int) {}

// Stops a JPEG at its scan past kLargestJpegScans (libjpeg reads every scan it is given).
void CheckScans(j_common_ptr Common) {
  const auto* Info = reinterpret_cast<j_decompress_ptr>(Common);
  if (Info->input_scan_number <= kLargestJpegScans)
    return;
  auto* Errors = reinterpret_cast<TJpegErrors*>(Common->err);
  std::snprintf(Errors->Message, sizeof Errors->Message, "the picture has more than %d scans",
                kLargestJpegScans);
  std::longjmp(Errors->Jump, 1);
}

// The decoder's tables, memory pools and its few fixed buffers.
constexpr uint64_t kJpegFixedBytes = uint64_t{2} << 20;

uint64_t JpegDecoderBytes(jpeg_decompress_struct& Info) {
  // A few rows of blocks of every component, upsampled and converted, with room to spare.
  uint64_t Bytes = kJpegFixedBytes + (uint64_t{Info.image_width} + 64) * Info.num_components *
                                         Info.max_v_samp_factor * DCTSIZE * 8;
  if (jpeg_has_multiple_scans(&Info)) {
    // The coefficients of the whole picture, kept from scan to scan.
    for (int i = 0; i < Info.num_components; ++i) {
      const jpeg_component_info& Component = Info.comp_info[i];
      const auto RoundUp = [](uint64_t Value, uint64_t Step) {
        return (Value + Step - 1) / Step * Step;
      };
      Bytes += RoundUp(Component.width_in_blocks, Component.h_samp_factor) *
               RoundUp(Component.height_in_blocks, Component.v_samp_factor) * sizeof(JBLOCK);
    }
  }
  return Bytes;
}

// The smallest of libjpeg's scales (eighths of each side) whose long side is at least LongSide,
// else the whole picture.
void ChooseScale(jpeg_decompress_struct& Info, uint32_t LongSide) {
  Info.scale_denom = 8;
  for (unsigned Eighths = 1; Eighths <= 8; ++Eighths) {
    Info.scale_num = Eighths;
    jpeg_calc_output_dimensions(&Info);
    if (std::max(Info.output_width, Info.output_height) >= LongSide)
      return;
  }
}

// Reads the header into Size and, with Pixels, the image (at the scale LongSide asks, 0: whole);
// false with Why set.
bool ReadJpeg(jpeg_decompress_struct& Info, TJpegErrors& Errors,
              std::span<const unsigned char> Bytes, TJpegSize& Size, TPixels* Pixels,
              uint32_t LongSide, std::string& Why) {
  if (setjmp(Errors.Jump)) {
    Why = Errors.Manager.msg_code == JERR_NO_BACKING_STORE
              ? "the picture needs more memory than its size allows"
              : Errors.Message;
    return false;
  }
  jpeg_mem_src(&Info, Bytes.data(), static_cast<unsigned long>(Bytes.size()));
  jpeg_read_header(&Info, TRUE);
  if (Info.image_width == 0 || Info.image_height == 0 ||
      uint64_t{Info.image_width} * Info.image_height > kLargestPicturePixels) {
    Why = "the picture is too large (" + std::to_string(Info.image_width) + " x " +
          std::to_string(Info.image_height) + ")";
    return false;
  }
  Size = {Info.image_width, Info.image_height, JpegDecoderBytes(Info)};
  if (!Pixels)
    return true;
  Info.out_color_space = JCS_EXT_RGBA;
  if (LongSide != 0)
    ChooseScale(Info, LongSide);
  // Held to what the reservation was made for: libjpeg refuses to go past it (it has no backing
  // store to fall back on).
  Info.mem->max_memory_to_use =
      static_cast<long>(std::min<uint64_t>(Size.DecoderBytes, std::numeric_limits<long>::max()));
  jpeg_start_decompress(&Info);
  Pixels->Width = Info.output_width;
  Pixels->Height = Info.output_height;
  Pixels->Rgba.resize(size_t{Pixels->Width} * Pixels->Height * 4);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = Pixels->Rgba.data() + size_t{Info.output_scanline} * Pixels->Width * 4;
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  return true;
}

// Runs ReadJpeg with libjpeg set up and taken down around it.
bool RunJpeg(std::span<const unsigned char> Bytes, TJpegSize& Size, TPixels* Pixels,
             uint32_t LongSide, std::string& Why) {
  jpeg_decompress_struct Info{};
  TJpegErrors Errors{};
  Info.err = jpeg_std_error(&Errors.Manager);
  Errors.Manager.error_exit = JpegFailed;
  Errors.Manager.emit_message = JpegWarned;
  jpeg_progress_mgr Progress{};
  Progress.progress_monitor = CheckScans;
  jpeg_create_decompress(&Info);
  Info.progress = &Progress;
  bool Read = false;
  try {
    Read = ReadJpeg(Info, Errors, Bytes, Size, Pixels, LongSide, Why);
  } catch (const std::bad_alloc&) {
    Why = "out of memory";
  }
  jpeg_destroy_decompress(&Info);
  return Read;
}

std::optional<TPixels> Decode(std::span<const unsigned char> Bytes, uint32_t LongSide,
                              std::string* Error) {
  TJpegSize Size;
  TPixels Pixels;
  std::string Why;
  if (!RunJpeg(Bytes, Size, &Pixels, LongSide, Why))
    return Refused<TPixels>(Error, "The JPEG picture could not be read: " + Why);
  return Pixels;
}

} // namespace

bool IsJpegData(std::span<const unsigned char> Bytes) {
  return Bytes.size() >= 3 && std::memcmp(Bytes.data(), kJpegStart, 3) == 0;
}

std::optional<TPixels> DecodeJpeg(std::span<const unsigned char> Bytes, std::string* Error) {
  return Decode(Bytes, 0, Error);
}

std::optional<TPixels> DecodeJpegAtLeast(std::span<const unsigned char> Bytes, uint32_t LongSide,
                                         std::string* Error) {
  return Decode(Bytes, std::max<uint32_t>(LongSide, 1), Error);
}

std::optional<TJpegSize> ReadJpegSize(std::span<const unsigned char> Bytes, std::string* Error) {
  TJpegSize Size;
  std::string Why;
  if (!RunJpeg(Bytes, Size, nullptr, 0, Why))
    return Refused<TJpegSize>(Error, "The JPEG picture could not be read: " + Why);
  return Size;
}
