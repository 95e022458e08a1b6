#include "preview/PictureTable.h"

#include "catalogue/Probe.h"
#include "extract/TextureDds.h"
#include "preview/ChunkBytes.h"
#include "preview/JpegPixels.h"
#include "preview/PngPixels.h"
#include "preview/TexturePixels.h"
#include "preview/Refusal.h"

#include <algorithm>
#include <cstring>

namespace {

std::unique_ptr<const TPicture> Refuse(std::string* Error, std::string Why) {
  if (Error)
    *Error = std::move(Why);
  return nullptr;
}

std::optional<TPixels> NoSuchLevel(uint32_t Level, std::string* Error) {
  return Refused<TPixels>(Error,
                       "There is no level " + std::to_string(Level) + ": the picture has 1 level");
}

// ---- Textures: DDS files, stored or made from the game's FCTX chunks -------------------------

class TTexturePicture final : public TPicture {
public:
  explicit TTexturePicture(TDdsTexture TheTexture) : Texture(std::move(TheTexture)) {
    const TTextureInfo& About = Texture.Info();
    Information = {About.Width, About.Height, About.Levels, About.Format, 0};
  }
  const TPictureInfo& Info() const override { return Information; }
  std::optional<TPixels> Decode(uint32_t Level, std::string* Error) const override {
    return Texture.DecodeLevel(Level, Error);
  }
  std::optional<TPixels> DecodeAtLeast(uint32_t LongSide, std::string* Error) const override {
    // The smallest level that is large enough; a larger one where its bytes are cut short
    // (the larger levels come first in the file).
    uint32_t Level = 0;
    while (Level + 1 < Information.Levels &&
           std::max(std::max(Information.Width >> (Level + 1), 1u),
                    std::max(Information.Height >> (Level + 1), 1u)) >= LongSide)
      ++Level;
    for (;; --Level) {
      std::optional<TPixels> Pixels = Texture.DecodeLevel(Level, Level == 0 ? Error : nullptr);
      if (Pixels || Level == 0)
        return Pixels;
    }
  }

private:
  TDdsTexture Texture;
  TPictureInfo Information;
};

std::unique_ptr<const TPicture> ReadTexture(std::vector<unsigned char> Bytes, std::string* Error) {
  std::optional<TDdsTexture> Texture = TDdsTexture::Read(std::move(Bytes), Error);
  if (!Texture)
    return nullptr;
  return std::make_unique<TTexturePicture>(std::move(*Texture));
}

bool IsDdsFile(std::span<const unsigned char> Bytes) {
  return Bytes.size() >= 4 && std::memcmp(Bytes.data(), kDdsMagic, 4) == 0;
}

// A DDS file as it is stored, or the game's own texture chunk, which the dumps convert to one.
bool HoldsTexture(const TChunkEntry& Entry) {
  return std::memcmp(Entry.Signature, kFctxSignature, 4) == 0 ||
         std::memcmp(Entry.Signature, kDdsSignature, 4) == 0;
}

// ---- PNG and JPEG images -----------------------------------------------------------------------

// A picture file whose decoder takes its bytes whole, once per decoding.
template <auto Whole, auto AtLeast> class TImagePicture final : public TPicture {
public:
  TImagePicture(std::vector<unsigned char> TheBytes, TPictureInfo About)
      : Bytes(std::move(TheBytes)), Information(std::move(About)) {}
  const TPictureInfo& Info() const override { return Information; }
  std::optional<TPixels> Decode(uint32_t Level, std::string* Error) const override {
    return Level == 0 ? Whole(Bytes, Error) : NoSuchLevel(Level, Error);
  }
  std::optional<TPixels> DecodeAtLeast(uint32_t LongSide, std::string* Error) const override {
    return AtLeast(Bytes, LongSide, Error);
  }

private:
  std::vector<unsigned char> Bytes;
  TPictureInfo Information;
};

// PNG has no smaller picture inside: a thumbnail is the whole one.
std::optional<TPixels> PngAtLeast(std::span<const unsigned char> Bytes, uint32_t,
                                  std::string* Error) {
  return DecodePng(Bytes, Error);
}

// Reads the header by ReadSize, whose result tells Width, Height and DecoderBytes.
template <class TPictureOf, auto ReadSize>
std::unique_ptr<const TPicture> ReadImage(std::vector<unsigned char> Bytes, const char* Format,
                                          std::string* Error) {
  const auto Size = ReadSize(Bytes, Error);
  if (!Size)
    return nullptr;
  TPictureInfo About{Size->Width, Size->Height, 1, Format, Size->DecoderBytes};
  return std::make_unique<TPictureOf>(std::move(Bytes), std::move(About));
}

std::unique_ptr<const TPicture> ReadPng(std::vector<unsigned char> Bytes, std::string* Error) {
  return ReadImage<TImagePicture<DecodePng, PngAtLeast>, ReadPngSize>(std::move(Bytes), "PNG",
                                                                      Error);
}

std::unique_ptr<const TPicture> ReadJpeg(std::vector<unsigned char> Bytes, std::string* Error) {
  return ReadImage<TImagePicture<DecodeJpeg, DecodeJpegAtLeast>, ReadJpegSize>(std::move(Bytes),
                                                                               "JPEG", Error);
}

// The probe names an image by its signature or by its file name; which picture it holds, its
// content's own first bytes tell (a JPEG named .png is read as a JPEG).
bool HoldsPng(const TChunkEntry& Entry) {
  return FourCharText(Entry.Extension) == "png";
}

bool HoldsJpeg(const TChunkEntry& Entry) {
  return FourCharText(Entry.Extension) == "jpg";
}

constexpr TPictureFormat kPictureFormats[] = {
    {"Texture (DDS, FCTX)", TPreviewKind::Texture, "Texture", HoldsTexture, TextureDdsBytes,
     IsDdsFile, ReadTexture, false, "DDS"},
    {"PNG image", TPreviewKind::Image, "Picture", HoldsPng, ContentBytes, IsPngData, ReadPng, true,
     nullptr},
    {"JPEG image", TPreviewKind::Image, "Picture", HoldsJpeg, ContentBytes, IsJpegData, ReadJpeg,
     false, nullptr},
};

} // namespace

const TPictureFormat* PictureFormatOf(const TChunkEntry& Entry) {
  if (!IsProbed(Entry))
    return nullptr;
  for (const TPictureFormat& Row : kPictureFormats)
    if (Row.Holds(Entry))
      return &Row;
  return nullptr;
}

const TPictureFormat* PictureFormatOfFile(std::span<const unsigned char> Bytes) {
  for (const TPictureFormat& Row : kPictureFormats)
    if (Row.IsFile(Bytes))
      return &Row;
  return nullptr;
}

std::unique_ptr<const TPicture> ReadPictureFile(std::vector<unsigned char> Bytes,
                                                std::string* Error) {
  const TPictureFormat* Row = PictureFormatOfFile(Bytes);
  if (!Row)
    return Refuse(Error, "The picture cannot be decoded.");
  return Row->Read(std::move(Bytes), Error);
}

std::unique_ptr<const TPicture> ReadChunkPicture(const TChunkEntry& Entry, const TQeFile& DataFile,
                                                 std::string* Error) {
  const TPictureFormat* Row = PictureFormatOf(Entry);
  if (!Row)
    return Refuse(Error, "The chunk is not a picture");
  TPictureBytes Bytes = Row->FileBytes(Entry, DataFile, Error);
  if (!Bytes)
    return nullptr;
  return ReadPictureFile(std::move(*Bytes), Error);
}

std::optional<TPixels> ChunkPictureAtLeast(const TChunkEntry& Entry, const TQeFile& DataFile,
                                           uint32_t LongSide, std::string* Error) {
  const std::unique_ptr<const TPicture> Picture = ReadChunkPicture(Entry, DataFile, Error);
  if (!Picture)
    return std::nullopt;
  return Picture->DecodeAtLeast(LongSide, Error);
}
