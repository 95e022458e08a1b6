#include "preview/PngPixels.h"

#include "catalogue/Probe.h"
#include "preview/Refusal.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

namespace {

// libpng reports errors by a long jump out of its code. ReadPng keeps its state in objects of
// its caller, so that nothing it changes is lost.

struct TPngInput {
  std::span<const unsigned char> Bytes;
  size_t At = 0;
  std::string Error;
};

void TakePngBytes(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* Input = static_cast<TPngInput*>(png_get_io_ptr(Png));
  if (Length > Input->Bytes.size() - Input->At)
    png_error(Png, "the picture is cut short");
  std::memcpy(Data, Input->Bytes.data() + Input->At, Length);
  Input->At += Length;
}

void PngFailed(png_structp Png, png_const_charp Message) {
  static_cast<TPngInput*>(png_get_error_ptr(Png))->Error = Message;
  png_longjmp(Png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

// Chunks that change no pixel: never read, so that no text or colour profile of a damaged file
// is inflated.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0hIST\0tIME\0";

// libpng's two rows (of up to 8 bytes a pixel, as stored), zlib's window and its own tables.
uint64_t PngDecoderBytes(uint32_t Width) {
  return 2 * (uint64_t{Width} * 8 + 1) + (uint64_t{1} << 20);
}

// Reads the header into Size and, with Pixels, the image; false with Why set.
bool ReadPng(png_structp Png, png_infop Info, TPngSize& Size, TPixels* Pixels, std::string& Why) {
  if (setjmp(png_jmpbuf(Png)))
    return false;
  png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(std::size(kSkippedChunks) / 5));
  png_read_info(Png, Info);
  const uint32_t Width = png_get_image_width(Png, Info);
  const uint32_t Height = png_get_image_height(Png, Info);
  if (Width == 0 || Height == 0 || uint64_t{Width} * Height > kLargestPicturePixels) {
    Why =
        "the picture is too large (" + std::to_string(Width) + " x " + std::to_string(Height) + ")";
    return false;
  }
  Size = {Width, Height, PngDecoderBytes(Width)};
  if (!Pixels)
    return true;
  png_set_expand(Png); // palette and grey of 1, 2 or 4 bits to 8, a transparent colour to alpha
  png_set_scale_16(Png);
  png_set_gray_to_rgb(Png);
  png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER); // where there is none
  const int Passes = png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  if (png_get_rowbytes(Png, Info) != size_t{Width} * 4) {
    Why = "the picture's layout is not one that can be shown";
    return false;
  }
  Pixels->Width = Width;
  Pixels->Height = Height;
  Pixels->Rgba.resize(size_t{Width} * Height * 4);
  // Row by row, for every pass of an interlaced picture: no table of row pointers, which for a
  // picture one pixel wide would be larger than its pixels.
  for (int Pass = 0; Pass < Passes; ++Pass)
    for (uint32_t Y = 0; Y < Height; ++Y)
      png_read_row(Png, Pixels->Rgba.data() + size_t{Y} * Width * 4, nullptr);
  png_read_end(Png, nullptr);
  return true;
}

// Runs ReadPng with libpng set up and taken down around it.
bool RunPng(std::span<const unsigned char> Bytes, TPngSize& Size, TPixels* Pixels,
            std::string& Why) {
  TPngInput Input{Bytes, 0, {}};
  png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Input, PngFailed, PngWarned);
  png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
  if (!Info) {
    png_destroy_read_struct(&Png, nullptr, nullptr);
    Why = "libpng could not start";
    return false;
  }
  png_set_read_fn(Png, &Input, TakePngBytes);
  bool Read = false;
  try {
    Read = ReadPng(Png, Info, Size, Pixels, Why);
  } catch (const std::bad_alloc&) {
    Why = "out of memory";
  }
  png_destroy_read_struct(&Png, &Info, nullptr);
  if (!Read && Why.empty())
    Why = Input.Error;
  return Read;
}

} // namespace

bool IsPngData(std::span<const unsigned char> Bytes) {
  return Bytes.size() >= 4 && std::memcmp(Bytes.data(), kPngSignature, 4) == 0;
}

std::optional<TPngSize> ReadPngSize(std::span<const unsigned char> Bytes, std::string* Error) {
  TPngSize Size;
  std::string Why;
  if (!RunPng(Bytes, Size, nullptr, Why))
    return Refused<TPngSize>(Error, "The PNG picture could not be read: " + Why);
  return Size;
}

std::optional<TPixels> DecodePng(std::span<const unsigned char> Bytes, std::string* Error) {
  TPngSize Size;
  TPixels Pixels;
  std::string Why;
  if (!RunPng(Bytes, Size, &Pixels, Why))
    return Refused<TPixels>(Error, "The PNG picture could not be read: " + Why);
  return Pixels;
}
