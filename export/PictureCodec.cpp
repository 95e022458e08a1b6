#include "export/PictureCodec.h"

#include "preview/Refusal.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// libpng reports errors by a long jump out of its code. Every function below that
// calls setjmp keeps its state in objects of its caller, so that nothing it changes is lost.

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

} // namespace

std::optional<std::vector<unsigned char>> EncodePng(const TPixels& Pixels, std::string* Error) {
  using TResult = std::vector<unsigned char>;
  const uint64_t Count = uint64_t{Pixels.Width} * Pixels.Height;
  if (Count == 0 || Pixels.Rgba.size() != Count * 4)
    return Refused<TResult>(Error, "The picture has no pixels");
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
    return Refused<TResult>(Error, "libpng could not start");
  }
  png_set_write_fn(Png, &Output, AppendPngBytes, FlushNothing);
  const bool Written = WritePngImage(Png, Info, Pixels, Opaque, Rows);
  png_destroy_write_struct(&Png, &Info);
  if (!Written)
    return Refused<TResult>(Error, "The PNG file could not be made: " + Output.Error);
  return std::move(Output.Bytes);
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
