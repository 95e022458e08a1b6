#include "export/PictureCodec.h"

#include "catalogue/Probe.h"

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// libpng and libjpeg report errors by a long jump out of their code. Every function below that
// calls setjmp keeps its state in objects of its caller, so that nothing it changes is lost.

template <class T> std::optional<T> Fail(std::string* Error, std::string Why) {
  if (Error)
    *Error = std::move(Why);
  return std::nullopt;
}

// ---- PNG ------------------------------------------------------------------------------------

struct TPngOutput {
  std::vector<unsigned char> Bytes;
  std::string Error;
};

void AppendPngBytes(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* Output = static_cast<TPngOutput*>(png_get_io_ptr(Png));
  try {
    Output->Bytes.insert(Output->Bytes.end(), Data, Data + Length);
  } catch (const std::bad_alloc&) {
    png_error(Png, "out of memory"); // no exception may cross libpng's frames
  }
}

void FlushNothing(png_structp) {}

void PngFailed(png_structp Png, png_const_charp Message) {
  static_cast<TPngOutput*>(png_get_error_ptr(Png))->Error = Message;
  png_longjmp(Png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

bool WritePngImage(png_structp Png, png_infop Info, const TPixels& Pixels, bool Opaque,
                   std::vector<png_bytep>& Rows) {
  if (setjmp(png_jmpbuf(Png)))
    return false;
  png_set_IHDR(Png, Info, Pixels.Width, Pixels.Height, 8,
               Opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(Png, 0);
  png_set_filter(Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // Fewer, larger IDAT chunks: less per-chunk overhead for the stored bytes.
  png_set_compression_buffer_size(Png, 1u << 17);
  png_write_info(Png, Info);
  if (Opaque)
    png_set_filler(Png, 0, PNG_FILLER_AFTER); // on writing, drops the fourth byte of each pixel
  png_write_image(Png, Rows.data());
  png_write_end(Png, nullptr);
  return true;
}

// ---- JPEG -----------------------------------------------------------------------------------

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

// Reads the header into Size and, with Pixels, the image; false with Why set.
bool ReadJpeg(jpeg_decompress_struct& Info, TJpegErrors& Errors,
              std::span<const unsigned char> Bytes, TJpegSize& Size, TPixels* Pixels,
              std::string& Why) {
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
             std::string& Why) {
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
    Read = ReadJpeg(Info, Errors, Bytes, Size, Pixels, Why);
  } catch (const std::bad_alloc&) {
    Why = "out of memory";
  }
  jpeg_destroy_decompress(&Info);
  return Read;
}

} // namespace

bool IsPngData(std::span<const unsigned char> Bytes) {
  return Bytes.size() >= 4 && std::memcmp(Bytes.data(), kPngSignature, 4) == 0;
}

bool IsJpegData(std::span<const unsigned char> Bytes) {
  return Bytes.size() >= 3 && std::memcmp(Bytes.data(), kJpegStart, 3) == 0;
}

std::optional<std::vector<unsigned char>> EncodePng(const TPixels& Pixels, std::string* Error) {
  using TResult = std::vector<unsigned char>;
  const uint64_t Count = uint64_t{Pixels.Width} * Pixels.Height;
  if (Count == 0 || Pixels.Rgba.size() != Count * 4)
    return Fail<TResult>(Error, "The picture has no pixels");
  const unsigned char* Rgba = Pixels.Rgba.data();
  bool Opaque = true;
  for (uint64_t i = 3; i < Pixels.Rgba.size() && Opaque; i += 4)
    Opaque = Rgba[i] == 255;

  TPngOutput Output;
  // Stored deflate blocks: the rows, one filter byte each, and a few bytes per block and chunk.
  const uint64_t RowBytes = uint64_t{Pixels.Width} * (Opaque ? 3 : 4) + 1;
  const uint64_t Raw = RowBytes * Pixels.Height;
  Output.Bytes.reserve(static_cast<size_t>(Raw + Raw / 4096 + 1024));
  std::vector<png_bytep> Rows(Pixels.Height);
  for (uint32_t Y = 0; Y < Pixels.Height; ++Y)
    Rows[Y] = const_cast<png_bytep>(Rgba + size_t{Y} * Pixels.Width * 4); // libpng only reads

  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Output, PngFailed, PngWarned);
  png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
  if (!Info) {
    png_destroy_write_struct(&Png, nullptr);
    return Fail<TResult>(Error, "libpng could not start");
  }
  png_set_write_fn(Png, &Output, AppendPngBytes, FlushNothing);
  const bool Written = WritePngImage(Png, Info, Pixels, Opaque, Rows);
  png_destroy_write_struct(&Png, &Info);
  if (!Written)
    return Fail<TResult>(Error, "The PNG file could not be made: " + Output.Error);
  return std::move(Output.Bytes);
}

std::optional<TPixels> DecodeJpeg(std::span<const unsigned char> Bytes, std::string* Error) {
  TJpegSize Size;
  TPixels Pixels;
  std::string Why;
  if (!RunJpeg(Bytes, Size, &Pixels, Why))
    return Fail<TPixels>(Error, "The JPEG picture could not be read: " + Why);
  return Pixels;
}

std::optional<TJpegSize> ReadJpegSize(std::span<const unsigned char> Bytes, std::string* Error) {
  TJpegSize Size;
  std::string Why;
  if (!RunJpeg(Bytes, Size, nullptr, Why))
    return Fail<TJpegSize>(Error, "The JPEG picture could not be read: " + Why);
  return Size;
}

uint64_t PngSizeBound(uint32_t Width, uint32_t Height) {
  // As EncodePng reserves its output, with RGBA rows, plus the row pointers and libpng's and
  // zlib's own buffers.
  const uint64_t Raw = (uint64_t{Width} * 4 + 1) * Height;
  return Raw + Raw / 4096 + 1024 + uint64_t{Height} * sizeof(void*) + uint64_t{Width} * 8 +
         (uint64_t{1} << 20);
}

uint64_t PictureMemory(uint32_t Width, uint32_t Height, uint64_t Decoding) {
  return uint64_t{Width} * Height * 4 + std::max(Decoding, PngSizeBound(Width, Height));
}
