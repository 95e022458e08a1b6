#pragma once
// Every kind of picture the program shows and converts, one row each: which chunks hold it, the
// picture's file made from a chunk's bytes, and the file's pixels. The preview pane, the PNG
// export and the gallery all go through this table, so a new kind of picture is a row here (and
// a page of the preview pane only if it needs one).

#include "catalogue/ChunkEntry.h"
#include "preview/PictureLimits.h"
#include "preview/Pixels.h"
#include "preview/PreviewKind.h"
#include "support/QeFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TPictureInfo {
  uint32_t Width = 0; // of level 0
  uint32_t Height = 0;
  uint32_t Levels = 1;       // mip levels, level 0 the largest; 1 for a picture without
  std::string Format;        // "DXT5", "A8R8G8B8", "BC1_UNORM", "PNG", "JPEG", ...
  uint64_t DecoderBytes = 0; // the most its decoder holds beside the file and the pixels
};

// A picture's file in memory with its header read (within kLargestPicturePixels): what it
// is, and its pixels when they are asked for. Its decoding may run on any thread, and on
// several at once.
class TPicture {
public:
  virtual ~TPicture() = default;
  virtual const TPictureInfo& Info() const = 0;
  // One level's pixels (a picture without levels has only level 0); nothing, with Error in
  // plain words, for a level that is not there whole or data its decoder cannot read.
  virtual std::optional<TPixels> Decode(uint32_t Level, std::string* Error = nullptr) const = 0;
  // Pixels of at least LongSide on their long side where the picture has that many, decoding
  // less where its format allows it (a texture's smallest level that is large enough, a JPEG at
  // a smaller scale), else the whole picture. The caller scales them down to its size.
  virtual std::optional<TPixels> DecodeAtLeast(uint32_t LongSide,
                                               std::string* Error = nullptr) const = 0;
};

using TPictureBytes = std::optional<std::vector<unsigned char>>;

struct TPictureFormat {
  const char* Format;   // the row's name for a user: "PNG image"
  TPreviewKind Preview; // the preview pane's page: Texture adds a level chooser and an alpha
                        // switch to the picture
  const char* Noun;     // "Texture could not be converted", "Picture could not be converted"
  // Whether a probed chunk may hold such a picture, from its probe (signature, extension).
  bool (*Holds)(const TChunkEntry& Entry);
  // The picture's file made from the chunk's bytes; nothing, with Error, when it cannot be read.
  // The file's own first bytes tell which row reads it (a JPEG named .png is read as a JPEG).
  TPictureBytes (*FileBytes)(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error);
  bool (*IsFile)(std::span<const unsigned char> Bytes); // its first bytes are this kind's
  // The file's header read; nothing, with Error in plain words, when it cannot be shown.
  std::unique_ptr<const TPicture> (*Read)(std::vector<unsigned char> Bytes, std::string* Error);
  bool WrittenAsIs;     // already a PNG file: the PNG export writes the file as it is
  const char* DumpedAs; // a file its decoder refuses is still dumped by the PNG export, as
                        // this kind ("DDS"); nullptr: it is not
};

// The first row that holds Entry (probed), or nullptr: the chunk is no picture.
const TPictureFormat* PictureFormatOf(const TChunkEntry& Entry);
// The first row whose file Bytes are, or nullptr.
const TPictureFormat* PictureFormatOfFile(std::span<const unsigned char> Bytes);

// The picture a file holds, read by the row its bytes name; nothing with Error ("The picture
// cannot be decoded." for a file of no kind in the table).
std::unique_ptr<const TPicture> ReadPictureFile(std::vector<unsigned char> Bytes,
                                                std::string* Error = nullptr);

// The picture of Entry's chunk: its file made by the first row holding it, then read. Nothing,
// with Error, when it is no picture, cannot be read, or its header is refused.
std::unique_ptr<const TPicture> ReadChunkPicture(const TChunkEntry& Entry, const TQeFile& DataFile,
                                                 std::string* Error = nullptr);

// A chunk's pixels for a thumbnail: at least LongSide on their long side where the picture has
// that many, as TPicture::DecodeAtLeast gives them.
std::optional<TPixels> ChunkPictureAtLeast(const TChunkEntry& Entry, const TQeFile& DataFile,
                                           uint32_t LongSide, std::string* Error = nullptr);
