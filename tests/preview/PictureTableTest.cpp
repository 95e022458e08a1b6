// The picture table: each picture chunk finds its row, its file and its pixels; PNG files of
// every layout decode to what Pillow reads; thumbnails decode the least the format allows; and
// hostile pictures are refused with their reason before anything large is allocated.

#include "preview/PictureTable.h"

#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "ident/FileNameTable.h"
#include "preview/JpegPixels.h"
#include "preview/PngPixels.h"
#include "preview/TexturePixels.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/PictureBombs.h"
#include "tests/export/PillowPixels.h"
#include "tests/preview/ProbedArchive.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void CollectPngBytes(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* Out = static_cast<TBytes*>(png_get_io_ptr(Png));
  Out->insert(Out->end(), Data, Data + Length);
}

struct TPngLayout {
  const char* What;
  int ColorType; // PNG_COLOR_TYPE_...
  int BitDepth;
  bool Interlaced = false;
  bool Transparent = false; // a tRNS chunk: alpha of palette entries, or one transparent colour
};

int ChannelsOf(int ColorType) {
  switch (ColorType) {
  case PNG_COLOR_TYPE_GRAY_ALPHA:
    return 2;
  case PNG_COLOR_TYPE_RGB:
    return 3;
  case PNG_COLOR_TYPE_RGB_ALPHA:
    return 4;
  default: // grey, palette
    return 1;
  }
}

// A PNG file of Layout written by libpng itself, its samples a pattern that uses every value of
// its bit depth. Without Rows, only the signature and the header (a picture that declares a size).
TBytes PngOf(const TPngLayout& Layout, uint32_t Width, uint32_t Height, bool Rows = true) {
  TBytes Out;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = png_create_info_struct(Png);
  png_set_write_fn(Png, &Out, CollectPngBytes, nullptr);
  png_set_IHDR(Png, Info, Width, Height, Layout.BitDepth, Layout.ColorType,
               Layout.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const uint32_t Top = (1u << Layout.BitDepth) - 1;
  std::vector<png_color> Palette;
  std::vector<png_byte> Alphas;
  if (Layout.ColorType == PNG_COLOR_TYPE_PALETTE) {
    for (uint32_t i = 0; i <= Top; ++i) {
      Palette.push_back({static_cast<png_byte>(i * 40), static_cast<png_byte>(255 - i * 17),
                         static_cast<png_byte>(i * 91)});
      Alphas.push_back(static_cast<png_byte>(i * 29 + 3));
    }
    png_set_PLTE(Png, Info, Palette.data(), static_cast<int>(Palette.size()));
  }
  // The sample of channel c at (X, Y).
  auto Sample = [&](uint32_t X, uint32_t Y, int c) {
    return (X * 37 + Y * 91 + static_cast<uint32_t>(c) * 53 + X * Y) % (Top + 1);
  };
  if (Layout.Transparent) {
    png_color_16 Colour{};
    Colour.gray = static_cast<png_uint_16>(Sample(1, 1, 0));
    Colour.red = static_cast<png_uint_16>(Sample(1, 1, 0));
    Colour.green = static_cast<png_uint_16>(Sample(1, 1, 1));
    Colour.blue = static_cast<png_uint_16>(Sample(1, 1, 2));
    png_set_tRNS(Png, Info, Alphas.data(), static_cast<int>(Alphas.size()), &Colour);
  }
  png_write_info(Png, Info);
  if (Rows) {
    const int Channels = ChannelsOf(Layout.ColorType);
    const size_t RowBytes = (size_t{Width} * Channels * Layout.BitDepth + 7) / 8;
    std::vector<TBytes> Image(Height, TBytes(RowBytes, 0));
    for (uint32_t Y = 0; Y < Height; ++Y)
      for (uint32_t X = 0; X < Width; ++X)
        for (int c = 0; c < Channels; ++c) {
          const uint32_t Value = Sample(X, Y, c);
          const size_t Bit = (size_t{X} * Channels + c) * Layout.BitDepth;
          if (Layout.BitDepth == 16) {
            Image[Y][Bit / 8] = static_cast<unsigned char>(Value >> 8);
            Image[Y][Bit / 8 + 1] = static_cast<unsigned char>(Value);
          } else {
            // Packed from the high bits down, as the format has it.
            Image[Y][Bit / 8] |=
                static_cast<unsigned char>(Value << (8 - Layout.BitDepth - Bit % 8));
          }
        }
    std::vector<png_bytep> Pointers;
    for (TBytes& Row : Image)
      Pointers.push_back(Row.data());
    png_write_image(Png, Pointers.data());
    png_write_end(Png, nullptr);
  } else {
    // An empty IDAT: the header is read up to it, as with a picture whose data follow.
    png_write_chunk(Png, reinterpret_cast<png_const_bytep>("IDAT"), nullptr, 0);
    png_write_flush(Png);
  }
  png_destroy_write_struct(&Png, &Info);
  return Out;
}

TBytes PixelsOfFile(const TBytes& File) {
  std::string Error;
  const std::unique_ptr<const TPicture> Picture = ReadPictureFile(File, &Error);
  EXPECT_TRUE(Picture) << Error;
  const std::optional<TPixels> Pixels = Picture ? Picture->Decode(0, &Error) : std::nullopt;
  EXPECT_TRUE(Pixels) << Error;
  return Pixels ? Pixels->Rgba : TBytes{};
}

TPixels Level(const TBytes& Dds, uint32_t Chosen) {
  return TDdsTexture::Read(Dds)->DecodeLevel(Chosen).value();
}

// The file Bytes as Pillow reads it: its size and RGBA pixels.
TPillowPicture Pillow(const TTempFolder& Temp, const TBytes& Bytes, const std::string& Name) {
  WriteFileBytes(Temp.File(Name), Bytes);
  return PillowPicture(Temp, Temp.File(Name));
}

// A JPEG without the APP0 marker of JFIF files: the probe does not recognise its first bytes.
TBytes WithoutApp0(const TBytes& Jfif) {
  const size_t Length = size_t{Jfif[4]} << 8 | Jfif[5];
  TBytes Out(Jfif.begin(), Jfif.begin() + 2);
  Out.insert(Out.end(), Jfif.begin() + 4 + static_cast<ptrdiff_t>(Length), Jfif.end());
  return Out;
}

} // namespace

class PictureTableTest : public TProbedArchiveTest {
protected:
  PictureTableTest() : TProbedArchiveTest("picture-table") {}
};

// Every picture chunk: the row that holds it, the page it gets, the row its file is read by and
// the pixels: a texture's as the preview always decoded its DDS file, an image's as Pillow
// reads it. Chunks that are no picture have no row.
TEST_F(PictureTableTest, EachPictureChunkFindsItsRowFileAndPixels) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  const TBytes Dxt1 = TestPayload(kPayloadDxt1);
  const TBytes Dxt5 = TestPayload(kPayloadDxt5);
  const TBytes Png = TestPayload(kPayloadPng);
  const TBytes Jpeg = TestPayload(kPayloadJfif);
  const TBytes Exif = TestPayload(kPayloadExif);
  const TBytes Bare = WithoutApp0(Jpeg);
  Names.FileNameTable.push_back({1000001, {}});
  TFileNameEntry Name;
  Name.Id = 7;
  std::memcpy(Name.Name, "photo.png", 9);
  Names.FileNameTable.back().Entries.push_back(Name);
  Names.Reindex();
  Archive.AddChunk(0, 1000001, 1, FctxFromDds(Dxt1), true);
  Archive.AddChunk(0, 1000001, 2, Dxt5);
  Archive.AddChunk(0, 1000001, 3, Png, true);
  Archive.AddChunk(0, 1000001, 4, Jpeg);
  Archive.AddChunk(0, 1000001, 5, Exif, true);
  Archive.AddChunk(0, 1000001, 6, TestPayload(kPayloadOgg));
  Archive.AddChunk(0, 1000001, 7, Bare); // named .png, holding a JPEG
  WriteAndProbe();
  const struct {
    const char* Holder; // the row holding the chunk; nullptr: no picture
    TPreviewKind Preview;
    const char* Reader; // the row reading its file
    TBytes Source;      // the texture's DDS file or the image's own file
  } Cases[] = {
      {"Texture (DDS, FCTX)", TPreviewKind::Texture, "Texture (DDS, FCTX)", Dxt1},
      {"Texture (DDS, FCTX)", TPreviewKind::Texture, "Texture (DDS, FCTX)", Dxt5},
      {"PNG image", TPreviewKind::Image, "PNG image", Png},
      {"JPEG image", TPreviewKind::Image, "JPEG image", Jpeg},
      {"JPEG image", TPreviewKind::Image, "JPEG image", Exif},
      {nullptr, TPreviewKind::Sound, nullptr, {}},
      {"PNG image", TPreviewKind::Image, "JPEG image", Bare},
  };
  ASSERT_EQ(Entries.size(), std::size(Cases));
  for (size_t i = 0; i < Entries.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const auto& Case = Cases[i];
    const TPictureFormat* Row = PictureFormatOf(Entries[i]);
    EXPECT_EQ(PreviewKindOf(Entries[i]), Case.Preview);
    if (!Case.Holder) {
      EXPECT_EQ(Row, nullptr);
      std::string Error;
      EXPECT_FALSE(ReadChunkPicture(Entries[i], *Files.FileFor(0), &Error));
      EXPECT_EQ(Error, "The chunk is not a picture");
      Error.clear();
      EXPECT_FALSE(ChunkPictureAtLeast(Entries[i], *Files.FileFor(0), 8, &Error));
      EXPECT_EQ(Error, "The chunk is not a picture");
      continue;
    }
    ASSERT_NE(Row, nullptr);
    EXPECT_STREQ(Row->Format, Case.Holder);
    std::string Error;
    const TPictureBytes File = Row->FileBytes(Entries[i], *Files.FileFor(0), &Error);
    ASSERT_TRUE(File) << Error;
    ASSERT_NE(PictureFormatOfFile(*File), nullptr);
    EXPECT_STREQ(PictureFormatOfFile(*File)->Format, Case.Reader);
    const std::unique_ptr<const TPicture> Picture =
        ReadChunkPicture(Entries[i], *Files.FileFor(0), &Error);
    ASSERT_TRUE(Picture) << Error;
    const TPixels Pixels = Picture->Decode(0).value();
    // The gallery's way in: the chunk's thumbnail as its picture gives it.
    const std::optional<TPixels> Thumbnail = ChunkPictureAtLeast(Entries[i], *Files.FileFor(0), 8);
    ASSERT_TRUE(Thumbnail);
    EXPECT_EQ(Thumbnail->Rgba, Picture->DecodeAtLeast(8)->Rgba);
    EXPECT_GE(std::max(Thumbnail->Width, Thumbnail->Height), 8u);
    if (Case.Preview == TPreviewKind::Texture) {
      const TPixels Source = Level(Case.Source, 0);
      EXPECT_EQ(Picture->Info().Levels, TDdsTexture::Read(Case.Source)->Info().Levels);
      EXPECT_EQ(Pixels.Width, Source.Width);
      EXPECT_EQ(Pixels.Rgba, Source.Rgba);
    } else {
      EXPECT_EQ(*File, Case.Source); // the content as it is stored
      const TPillowPicture Read = Pillow(Temp, *File, "image");
      ASSERT_TRUE(Read.Read) << Read.Output;
      EXPECT_EQ(Picture->Info().Width, Read.Width);
      EXPECT_EQ(Picture->Info().Height, Read.Height);
      // The PNG payload has 16 bits a channel: rounded to 8 here, where Pillow drops the low
      // byte.
      ASSERT_EQ(Pixels.Rgba.size(), Read.Rgba.size());
      const int Slack = Picture->Info().Format == "PNG" ? 1 : 0;
      for (size_t p = 0; p < Pixels.Rgba.size(); ++p)
        ASSERT_LE(std::abs(int{Pixels.Rgba[p]} - int{Read.Rgba[p]}), Slack) << "byte " << p;
      EXPECT_FALSE(Picture->Decode(1, &Error));
      EXPECT_EQ(Error, "There is no level 1: the picture has 1 level");
    }
  }
  TChunkEntry Unprobed = Entries[2];
  Unprobed.Signature[0] = 0;
  EXPECT_EQ(PictureFormatOf(Unprobed), nullptr);
}

// libpng turns every layout into RGBA: palettes with and without alpha, grey of 1 to 8 bits,
// a transparent colour, 16 bits a channel (rounded; Pillow drops the low byte, so those may
// differ by one) and interlaced pictures.
TEST(DecodePng, GivesThePixelsPillowReadsForEveryLayout) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  TTempFolder Temp("png-layouts");
  const TPngLayout Layouts[] = {
      {"RGB", PNG_COLOR_TYPE_RGB, 8},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"grey", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 1 bit", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2 bits", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4 bits", PNG_COLOR_TYPE_GRAY, 4},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey, one colour transparent", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"RGB, one colour transparent", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette of 16 with alpha", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"palette of 2", PNG_COLOR_TYPE_PALETTE, 1},
      {"RGB 16 bits", PNG_COLOR_TYPE_RGB, 16},
      {"RGBA 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"RGBA interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"palette interlaced with alpha", PNG_COLOR_TYPE_PALETTE, 8, true, true},
  };
  for (const TPngLayout& Layout : Layouts) {
    SCOPED_TRACE(Layout.What);
    const TBytes File = PngOf(Layout, 19, 13);
    std::string Error;
    const std::optional<TPixels> Pixels = DecodePng(File, &Error);
    ASSERT_TRUE(Pixels) << Error;
    const TPillowPicture Read = Pillow(Temp, File, "layout.png");
    ASSERT_TRUE(Read.Read) << Read.Output;
    EXPECT_EQ(Pixels->Width, 19u);
    EXPECT_EQ(Pixels->Height, 13u);
    ASSERT_EQ(Pixels->Rgba.size(), Read.Rgba.size());
    const int Slack = Layout.BitDepth == 16 ? 1 : 0;
    int Worst = 0;
    for (size_t i = 0; i < Read.Rgba.size(); ++i)
      Worst = std::max(Worst, std::abs(int{Pixels->Rgba[i]} - int{Read.Rgba[i]}));
    EXPECT_LE(Worst, Slack);
    EXPECT_EQ(PixelsOfFile(File), Pixels->Rgba); // the table's row reads it the same way
  }
}

// A texture gives its smallest level that is still large enough on its long side, a larger one
// where that level is cut short; a JPEG the smallest of libjpeg's scales that is; a PNG, which
// has nothing smaller inside, the whole picture.
TEST(PictureAtLeast, DecodesTheLeastThatIsLargeEnough) {
  const TBytes Wide = TestPayload(kPayloadDxt1);   // 64 x 32, 7 levels
  const TBytes Square = TestPayload(kPayloadDxt5); // 64 x 64, 7 levels
  // Square without its last three levels (4 x 4, 2 x 2, 1 x 1: a 16-byte block each).
  const TBytes Cut(Square.begin(), Square.end() - 3 * 16);
  const struct {
    const TBytes* Dds;
    uint32_t LongSide;
    uint32_t Level; // expected
  } Textures[] = {
      {&Square, 1, 6},  {&Square, 2, 5},  {&Square, 16, 2}, {&Square, 17, 1},
      {&Square, 64, 0}, {&Square, 65, 0}, {&Square, 0, 6},  {&Wide, 8, 3},
      {&Wide, 9, 2},    {&Wide, 1, 6},    {&Cut, 1, 3},     {&Cut, 8, 3},
  };
  for (const auto& Case : Textures) {
    SCOPED_TRACE(Case.LongSide);
    const std::unique_ptr<const TPicture> Picture = ReadPictureFile(*Case.Dds);
    ASSERT_TRUE(Picture);
    std::string Error;
    const std::optional<TPixels> Pixels = Picture->DecodeAtLeast(Case.LongSide, &Error);
    ASSERT_TRUE(Pixels) << Error;
    const TPixels Expected = Level(*Case.Dds, Case.Level);
    EXPECT_EQ(Pixels->Width, Expected.Width);
    EXPECT_EQ(Pixels->Height, Expected.Height);
    EXPECT_EQ(Pixels->Rgba, Expected.Rgba);
  }

  const TBytes Jpeg = TestPayload(kPayloadJfif); // 64 x 64
  const struct {
    uint32_t LongSide;
    uint32_t Side; // expected, in pixels
  } Scales[] = {{1, 8}, {8, 8}, {9, 16}, {17, 24}, {32, 32}, {33, 40}, {64, 64}, {500, 64}};
  for (const auto& Case : Scales) {
    SCOPED_TRACE(Case.LongSide);
    const std::optional<TPixels> Pixels = ReadPictureFile(Jpeg)->DecodeAtLeast(Case.LongSide);
    ASSERT_TRUE(Pixels);
    EXPECT_EQ(Pixels->Width, Case.Side);
    EXPECT_EQ(Pixels->Height, Case.Side);
    EXPECT_EQ(Pixels->Rgba.size(), size_t{Case.Side} * Case.Side * 4);
  }
  EXPECT_EQ(ReadPictureFile(Jpeg)->DecodeAtLeast(64)->Rgba, DecodeJpeg(Jpeg)->Rgba);

  const TBytes Png = TestPayload(kPayloadPng);
  EXPECT_EQ(ReadPictureFile(Png)->DecodeAtLeast(4)->Rgba, DecodePng(Png)->Rgba);
}

// libjpeg's scaled decoding gives what Pillow's draft mode (the same scaling) gives.
TEST(PictureAtLeast, AScaledJpegIsWhatPillowDecodesAtThatScale) {
  if (!PillowAvailable())
    GTEST_SKIP() << kNoPillow;
  TTempFolder Temp("jpeg-scales");
  const TBytes Jpeg = TestPayload(kPayloadJfif);
  WriteFileBytes(Temp.File("photo.jpg"), Jpeg);
  for (uint32_t Side : {8u, 16u, 32u}) {
    SCOPED_TRACE(Side);
    const std::string Raw = Temp.File("scaled.rgba");
    const TProgramResult Run = RunPillow(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
side = int(sys.argv[3])
image.draft("RGB", (side, side))
image.load()
open(sys.argv[2], "wb").write(image.convert("RGBA").tobytes())
print(image.size[0], image.size[1])
)",
                                         {Temp.File("photo.jpg"), Raw, std::to_string(Side)});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Output;
    EXPECT_EQ(Run.Output, std::to_string(Side) + " " + std::to_string(Side) + "\n");
    const std::optional<TPixels> Pixels = DecodeJpegAtLeast(Jpeg, Side);
    ASSERT_TRUE(Pixels);
    EXPECT_EQ(Pixels->Rgba, ReadFileBytes(Raw));
  }
}

// Damaged and hostile files through the table: each refused with its reason, the declared size
// refused before its pixels are allocated, and nothing read past the file's end.
TEST(ReadPictureFile, RefusesHostilePicturesWithTheirReason) {
  const TPngLayout Rgba = {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8};
  const TBytes Good = PngOf(Rgba, 40, 30);
  const TBytes Cut(Good.begin(), Good.begin() + static_cast<ptrdiff_t>(Good.size() / 2));
  TBytes Flipped = Good;
  Flipped[Flipped.size() / 2] ^= 0x55; // a damaged IDAT: its CRC fails
  const struct {
    const char* What;
    TBytes File;
    bool HeaderRead;   // the header is taken; the decoding refuses
    const char* Error; // how it begins
  } Cases[] = {
      {"PNG of 16384 x 8192", PngOf(Rgba, 16384, 8192, false), false,
       "The PNG picture could not be read: the picture is too large (16384 x 8192)"},
      {"PNG of 8193 x 8192", PngOf(Rgba, 8193, 8192, false), false,
       "The PNG picture could not be read: the picture is too large (8193 x 8192)"},
      {"PNG cut in half", Cut, true, "The PNG picture could not be read: the picture is cut short"},
      {"PNG with a damaged IDAT", Flipped, true, "The PNG picture could not be read: IDAT: "},
      {"PNG signature alone", TBytes(Good.begin(), Good.begin() + 8), false,
       "The PNG picture could not be read: the picture is cut short"},
      {"JPEG of 16384 x 8192", JpegDeclaring(16384, 8192), false,
       "The JPEG picture could not be read: the picture is too large (16384 x 8192)"},
      {"JPEG of 10000 scans", JpegDeclaring(64, 64, 10000), true,
       "The JPEG picture could not be read: the picture has more than 100 scans"},
      {"DDS of 65536 x 65536", DdsHeaderBytes(65536, 65536, 1, "DXT1"), false,
       "The texture is too large to show (65536 x 65536)"},
      {"no kind", Bytes("GIF89a...."), false, "The picture cannot be decoded."},
      {"nothing", TBytes{}, false, "The picture cannot be decoded."},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::string Error;
    const std::unique_ptr<const TPicture> Picture = ReadPictureFile(Case.File, &Error);
    ASSERT_EQ(Picture != nullptr, Case.HeaderRead) << Error;
    if (Picture) {
      EXPECT_FALSE(Picture->Decode(0, &Error));
      EXPECT_EQ(Error.rfind(Case.Error, 0), 0u) << Error;
      Error.clear();
      EXPECT_FALSE(Picture->DecodeAtLeast(8, &Error));
    }
    EXPECT_EQ(Error.rfind(Case.Error, 0), 0u) << Error;
  }
}
