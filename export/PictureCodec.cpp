#include "PictureCodec.h"

#include "Probe.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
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

// Reads the image into Pixels; false with Why set.
bool ReadJpegImage(jpeg_decompress_struct& Info, TJpegErrors& Errors,
                   std::span<const unsigned char> Bytes, TPixels& Pixels, std::string& Why) {
  if (setjmp(Errors.Jump)) {
    Why = Errors.Message;
    return false;
  }
  jpeg_mem_src(&Info, Bytes.data(), static_cast<unsigned long>(Bytes.size()));
  jpeg_read_header(&Info, TRUE);
  Info.out_color_space = JCS_EXT_RGBA;
  if (Info.image_width == 0 || Info.image_height == 0 ||
      uint64_t{Info.image_width} * Info.image_height > kLargestPicturePixels) {
    Why = "the picture is too large (" + std::to_string(Info.image_width) + " x " +
          std::to_string(Info.image_height) + ")";
    return false;
  }
  jpeg_start_decompress(&Info);
  Pixels.Width = Info.output_width;
  Pixels.Height = Info.output_height;
  Pixels.Rgba.resize(size_t{Pixels.Width} * Pixels.Height * 4);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = Pixels.Rgba.data() + size_t{Info.output_scanline} * Pixels.Width * 4;
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  return true;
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
  jpeg_decompress_struct Info{};
  TJpegErrors Errors{};
  Info.err = jpeg_std_error(&Errors.Manager);
  Errors.Manager.error_exit = JpegFailed;
  Errors.Manager.emit_message = JpegWarned;
  jpeg_create_decompress(&Info);
  TPixels Pixels;
  std::string Why;
  bool Read = false;
  try {
    Read = ReadJpegImage(Info, Errors, Bytes, Pixels, Why);
  } catch (const std::bad_alloc&) {
    Why = "out of memory";
  }
  jpeg_destroy_decompress(&Info);
  if (!Read)
    return Fail<TPixels>(Error, "The JPEG picture could not be read: " + Why);
  return Pixels;
}
