// PNG written from pixels, held against what Pillow reads from the same files: the channels,
// transparency with its colour, no compression, and pixels to be refused.

#include "export/PictureCodec.h"

#include "tests/export/PillowPixels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Nothing here checks that Rgba holds Width * Height * 4 bytes. The refusal cases rely on that to
// build pictures whose size and data disagree.
TPixels PixelsOf(uint32_t Width, uint32_t Height, TBytes Rgba) {
  TPixels Pixels;
  Pixels.Width = Width;
  Pixels.Height = Height;
  Pixels.Rgba = std::move(Rgba);
  return Pixels;
}

// Every pixel different, alpha as given (or varying when Alpha < 0).
TPixels Gradient(uint32_t Width, uint32_t Height, int Alpha) {
  // With a negative Alpha, alpha follows X + Y and wraps at 256: pixel (0, 0) gets 0, X + Y = 6
  // gives 240 and X + Y = 7 gives 280 % 256 = 24. The varying case therefore includes a wholly
  // transparent pixel.
  TBytes Rgba;
  for (uint32_t Y = 0; Y < Height; ++Y)
    for (uint32_t X = 0; X < Width; ++X)
      Rgba.insert(Rgba.end(),
                  {static_cast<unsigned char>(X * 17), static_cast<unsigned char>(Y * 29),
                   static_cast<unsigned char>(X * Y + 3),
                   static_cast<unsigned char>(Alpha < 0 ? (X + Y) * 40 % 256 : Alpha)});
  return PixelsOf(Width, Height, Rgba);
}

} // namespace

TEST(EncodePng, PillowReadsThePixelsAsGiven) {
  if (!PillowAvailable())
    GTEST_SKIP() << "/usr/bin/python3 has no PIL (python3-pil)";
  const struct {
    const char* What;
    TPixels Pixels;
    const char* Mode; // RGB when every pixel is opaque
  } Cases[] = {
      {"opaque 7x5", Gradient(7, 5, 255), "RGB"},
      {"varying alpha 6x9", Gradient(6, 9, -1), "RGBA"},
      {"one transparent pixel keeps its colour", PixelsOf(1, 1, {200, 100, 50, 0}), "RGBA"},
      {"a single alpha below 255", PixelsOf(2, 1, {1, 2, 3, 255, 4, 5, 6, 254}), "RGBA"},
  };
  TTempFolder Temp("encode-png");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::string Error;
    const auto Png = EncodePng(Case.Pixels, &Error);
    // The result is dereferenced next, so a failure has to end the test here; the later EXPECT
    // checks let the remaining cases run.
    ASSERT_TRUE(Png) << Error;
    WriteFileBytes(Temp.File("out.png"), *Png);
    const TPillowPicture Read = PillowPicture(Temp, Temp.File("out.png"));
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Read.Format, "PNG");
    // The mode Pillow reports shows whether the file has an alpha channel. In the 2 x 1 case the
    // alphas are 255 and 254, and that one 254 is enough to require RGBA.
    EXPECT_EQ(Read.Mode, Case.Mode);
    EXPECT_EQ(Read.Width, Case.Pixels.Width);
    EXPECT_EQ(Read.Height, Case.Pixels.Height);
    EXPECT_EQ(Read.Rgba, Case.Pixels.Rgba);
  }
}

// Speed first: a picture that deflate would squeeze to almost nothing is stored whole.
TEST(EncodePng, StoresThePixelsUncompressed) {
  // Alpha 128 matters as much as the flat colour: opaque pixels would be written as RGB, three
  // bytes each, and miss the lower bound. Here a row takes 64 * 4 + 1 = 257 bytes, so 64 rows take
  // 16448.
  const TPixels Flat = PixelsOf(64, 64, TBytes(64 * 64 * 4, 128));
  const auto Png = EncodePng(Flat);
  ASSERT_TRUE(Png);
  EXPECT_GE(Png->size(), 64u * (64 * 4 + 1)) << "rows and their filter bytes, not compressed";
  // The 1024 spare bytes are for the PNG signature, the chunk framing and the headers of deflate's
  // stored blocks.
  EXPECT_LT(Png->size(), 64u * (64 * 4 + 1) + 1024);
}

// A 2 x 2 picture needs 16 bytes, so 15 and 17 miss on either side. The 0 x 0 case has exactly the
// 0 bytes its size asks for, so comparing lengths alone would let it through.
TEST(EncodePng, RefusesPixelsThatDoNotFillTheirSize) {
  const struct {
    const char* What;
    TPixels Pixels;
  } Cases[] = {
      {"no size", PixelsOf(0, 0, {})},
      {"a byte short", PixelsOf(2, 2, TBytes(15, 0))},
      {"a byte too many", PixelsOf(2, 2, TBytes(17, 0))},
      {"no width", PixelsOf(0, 3, TBytes(12, 0))},
  };
  for (const auto& Case : Cases) {
    std::string Error;
    EXPECT_FALSE(EncodePng(Case.Pixels, &Error)) << Case.What;
    EXPECT_EQ(Error, "The picture has no pixels") << Case.What;
  }
}
