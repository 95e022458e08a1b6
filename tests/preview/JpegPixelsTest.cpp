// JPEG read to pixels, held against what Pillow reads from the same files, the header read alone,
// bombs to be refused, and PNG and JPEG told by their first bytes.

#include "preview/JpegPixels.h"
#include "preview/PngPixels.h"

#include "tests/builder/PictureBombs.h"
#include "tests/export/PillowPixels.h"

#include <gtest/gtest.h>

#include <cstring>

// libjpeg-turbo reads the committed photos to the pixels Pillow gets (it decodes with the same
// library and the same defaults), opaque.
TEST(DecodeJpeg, GivesThePixelsPillowReads) {
  if (!PillowAvailable())
    GTEST_SKIP() << "/usr/bin/python3 has no PIL (python3-pil)";
  TTempFolder Temp("decode-jpeg");
  for (const char* Name : {kPayloadJfif, kPayloadExif, kPayloadSmallJpeg}) {
    SCOPED_TRACE(Name);
    const TBytes Jpeg = TestPayload(Name);
    std::string Error;
    const auto Pixels = DecodeJpeg(Jpeg, &Error);
    ASSERT_TRUE(Pixels) << Error;
    WriteFileBytes(Temp.File("in.jpg"), Jpeg);
    const TPillowPicture Read = PillowPicture(Temp, Temp.File("in.jpg"));
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Pixels->Width, Read.Width);
    EXPECT_EQ(Pixels->Height, Read.Height);
    EXPECT_EQ(Pixels->Rgba, Read.Rgba);
  }
}

TEST(DecodeJpeg, RefusesWhatItCannotRead) {
  const TBytes Photo = TestPayload(kPayloadSmallJpeg);
  // The start of frame holds the height and the width behind its length and precision.
  TBytes Huge = Photo;
  size_t Frame = 2;
  while (Frame + 9 < Huge.size() && !(Huge[Frame] == 0xFF && Huge[Frame + 1] == 0xC0))
    ++Frame;
  ASSERT_LT(Frame + 9, Huge.size()) << "the photo has a baseline frame";
  for (size_t At : {Frame + 5, Frame + 7}) { // 60000 x 60000
    Huge[At] = 0xEA;
    Huge[At + 1] = 0x60;
  }
  TBytes Junk = {0xFF, 0xD8, 0xFF, 0xE0};
  Junk.resize(64, 0x55);
  const struct {
    const char* What;
    TBytes Jpeg;
    const char* ErrorStart;
  } Cases[] = {
      {"nothing", {}, "The JPEG picture could not be read: "},
      {"a start followed by junk", Junk, "The JPEG picture could not be read: "},
      {"a frame of 60000 x 60000", Huge,
       "The JPEG picture could not be read: the picture is too large (60000 x 60000)"},
  };
  for (const auto& Case : Cases) {
    std::string Error;
    EXPECT_FALSE(DecodeJpeg(Case.Jpeg, &Error)) << Case.What;
    EXPECT_EQ(Error.rfind(Case.ErrorStart, 0), 0u) << Case.What << ": " << Error;
  }
}

// Progressive pictures keep every coefficient from scan to scan: the memory libjpeg is held to
// must cover that for the kinds encoders write (grey, subsampled colour, optimised tables,
// sizes that are no multiple of a block), and the picture decode as Pillow decodes it.
TEST(DecodeJpeg, ReadsProgressivePicturesWithinTheMemoryItDeclares) {
  if (!PillowAvailable())
    GTEST_SKIP() << "/usr/bin/python3 has no PIL (python3-pil)";
  TTempFolder Temp("progressive-jpeg");
  const TProgramResult Made = RunPillow(R"(
import sys
from PIL import Image
for i, (mode, sub) in enumerate([("L", 0), ("RGB", 0), ("RGB", 2), ("RGB", 1), ("RGB", 0)]):
    image = Image.new(mode, (203, 77))
    image.putdata([tuple((x * 7 + y * c * 13) % 256 for c in range(len(mode))) if len(mode) > 1
                   else (x * 3 + y) % 256 for y in range(77) for x in range(203)])
    image.save(sys.argv[1] + str(i) + ".jpg", progressive=True, optimize=i < 4, subsampling=sub,
               quality=90)
)",
                                        {Temp.File("p")});
  ASSERT_EQ(Made.ExitCode, 0) << Made.Output;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string Path = Temp.File("p" + std::to_string(i) + ".jpg");
    const TBytes Jpeg = ReadFileBytes(Path);
    std::string Error;
    const auto Size = ReadJpegSize(Jpeg, &Error);
    ASSERT_TRUE(Size) << Error;
    EXPECT_EQ(Size->Width, 203u);
    EXPECT_EQ(Size->Height, 77u);
    const auto Pixels = DecodeJpeg(Jpeg, &Error);
    ASSERT_TRUE(Pixels) << Error;
    const TPillowPicture Read = PillowPicture(Temp, Path);
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Pixels->Width, 203u);
    EXPECT_EQ(Pixels->Height, 77u);
    EXPECT_EQ(Pixels->Rgba, Read.Rgba);
  }
}

// The size comes from the header alone: a picture of 158 bytes that declares 8192 x 8192 is
// told as such at once, and a progressive one declares the memory of all its coefficients.
TEST(ReadJpegSize, TellsTheDeclaredSizeWithoutDecoding) {
  const auto Baseline = ReadJpegSize(JpegDeclaring(8192, 8192));
  ASSERT_TRUE(Baseline);
  EXPECT_EQ(Baseline->Width, 8192u);
  EXPECT_EQ(Baseline->Height, 8192u);
  EXPECT_LT(Baseline->DecoderBytes, uint64_t{8} << 20) << "a few rows, never the picture";
  const auto Progressive = ReadJpegSize(JpegDeclaring(8192, 8192, 2));
  ASSERT_TRUE(Progressive);
  EXPECT_GE(Progressive->DecoderBytes, uint64_t{1024} * 1024 * 128) << "a million blocks";
  std::string Error;
  EXPECT_FALSE(ReadJpegSize(JpegDeclaring(16384, 8193), &Error));
  EXPECT_EQ(Error, "The JPEG picture could not be read: the picture is too large (16384 x 8193)");
  EXPECT_FALSE(ReadJpegSize(TBytes{0xFF, 0xD8, 0xFF}, &Error));
  EXPECT_EQ(Error.rfind("The JPEG picture could not be read: ", 0), 0u);
}

// Every scan costs a pass over the picture: past kLargestJpegScans a picture is refused, also
// one that would be cheap, so the limit is the same whatever the size.
TEST(DecodeJpeg, RefusesPicturesOfTooManyScans) {
  const struct {
    uint32_t Scans;
    bool Read;
  } Cases[] = {
      {1, true}, {kLargestJpegScans, true}, {kLargestJpegScans + 1, false}, {10000, false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Scans);
    std::string Error;
    const auto Pixels = DecodeJpeg(JpegDeclaring(40, 24, Case.Scans), &Error);
    EXPECT_EQ(Pixels.has_value(), Case.Read) << Error;
    if (Pixels)
      EXPECT_EQ(Pixels->Width * Pixels->Height, 40u * 24u);
    else
      EXPECT_EQ(Error, "The JPEG picture could not be read: the picture has more than " +
                           std::to_string(kLargestJpegScans) + " scans");
  }
}

TEST(PictureData, TellsPngAndJpegByTheirFirstBytes) {
  const struct {
    TBytes Head;
    bool Png, Jpeg;
  } Cases[] = {
      {{0x89, 'P', 'N', 'G', '\r'}, true, false},
      {{0xFF, 0xD8, 0xFF, 0xE1}, false, true},
      {{0x89, 'P', 'N'}, false, false},
      {{0xFF, 0xD8}, false, false},
      {Bytes("DDS "), false, false},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(IsPngData(Case.Head), Case.Png);
    EXPECT_EQ(IsJpegData(Case.Head), Case.Jpeg);
  }
}
