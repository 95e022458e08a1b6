/*
 * Decodes Ogg Vorbis from a buffer in memory by giving libvorbisfile read, seek and tell callbacks
 * over it. Open fills a TState, lets the library parse the stream and records its layout; Read,
 * Seek and Position then work on that same state, so they share one play position. Read also
 * leaves its error text there until the next Read. The functions at the end fetch a chunk's sound
 * bytes and format play times.
 */
#include "preview/OggSound.h"

#include "preview/ChunkBytes.h"

#include "catalogue/RdbFiles.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Must stay at one address once opened, because libvorbisfile keeps the pointer it passes back to
// the callbacks. TOggSound therefore owns it through a pointer.
struct TOggSound::TState {
  std::vector<unsigned char> Bytes;
  size_t Pos = 0; // where libvorbisfile reads next in Bytes
  OggVorbis_File File{};
  bool FileOpen = false;
  TSoundInfo Info;
  std::string ReadError;

  // Runs before the members are destroyed, so Bytes still exists while the library lets go of
  // File.
  ~TState() {
    if (FileOpen)
      ov_clear(&File);
  }

  static size_t ReadBytes(void* Target, size_t Size, size_t Count, void* Source) {
    auto& Self = *static_cast<TState*>(Source);
    if (Size == 0)
      return 0;
    // Whole items only, as fread counts them: with 10 bytes left and a Size of 4, two items (8
    // bytes) are given. Pos never passes the end, so the subtraction cannot wrap.
    const size_t Items = std::min(Count, (Self.Bytes.size() - Self.Pos) / Size);
    if (Items > 0)
      std::memcpy(Target, Self.Bytes.data() + Self.Pos, Items * Size);
    Self.Pos += Items * Size;
    return Items;
  }

  // Follows fseek: 0 on success, and a refused seek leaves Pos where it was. In a buffer of 100
  // bytes, SEEK_END with -20 gives position 80.
  static int SeekBytes(void* Source, ogg_int64_t Offset, int Whence) {
    auto& Self = *static_cast<TState*>(Source);
    const auto Size = static_cast<ogg_int64_t>(Self.Bytes.size());
    ogg_int64_t Base = 0;
    if (Whence == SEEK_CUR)
      Base = static_cast<ogg_int64_t>(Self.Pos);
    else if (Whence == SEEK_END)
      Base = Size;
    else if (Whence != SEEK_SET)
      return -1;
    // Offset comes from page arithmetic over the stream's own fields: keep the sum in range.
    if (Offset < -Base || Offset > Size - Base)
      return -1;
    Self.Pos = static_cast<size_t>(Base + Offset);
    return 0;
  }

  static long TellBytes(void* Source) {
    return static_cast<long>(static_cast<TState*>(Source)->Pos);
  }
};

namespace {

std::string OpenErrorText(int Code) {
  switch (Code) {
  case OV_EREAD:
    return "The sound could not be read";
  case OV_ENOTVORBIS:
    return "Not an Ogg Vorbis stream";
  case OV_EVERSION:
    return "Unsupported Vorbis version";
  case OV_EBADHEADER:
    return "The Vorbis headers are damaged";
  default:
    return "The Ogg Vorbis stream could not be opened (error " + std::to_string(Code) + ")";
  }
}

void SetError(std::string* Error, std::string Text) {
  if (Error != nullptr)
    *Error = std::move(Text);
}

} // namespace

TOggSound::TOggSound(std::unique_ptr<TState> NewState) : State(std::move(NewState)) {}

TOggSound::~TOggSound() = default;

std::unique_ptr<TOggSound> TOggSound::Open(std::vector<unsigned char> Bytes, std::string* Error) {
  if (Bytes.empty()) {
    SetError(Error, "The sound is empty");
    return nullptr;
  }
  auto State = std::make_unique<TState>();
  State->Bytes = std::move(Bytes);
  // No close callback: the buffer belongs to TState, which frees it itself.
  const ov_callbacks Callbacks = {&TState::ReadBytes, &TState::SeekBytes, nullptr,
                                  &TState::TellBytes};
  // On failure libvorbisfile has already cleared File.
  const int Code = ov_open_callbacks(State.get(), &State->File, nullptr, 0, Callbacks);
  if (Code != 0) {
    SetError(Error, OpenErrorText(Code));
    return nullptr;
  }
  // Set only after success, so that the destructor clears File exactly when it was opened; the
  // refusal below relies on it too.
  State->FileOpen = true;
  const vorbis_info* Info = ov_info(&State->File, 0);
  if (Info == nullptr || Info->channels <= 0 || Info->rate <= 0) {
    SetError(Error, "The Vorbis headers name no channels or no sample rate");
    return nullptr;
  }
  State->Info.Channels = Info->channels;
  State->Info.Rate = Info->rate;
  // ov_pcm_total gives a negative code when the length cannot be told; that becomes 0 frames,
  // which Seek needs as a valid upper bound.
  State->Info.Frames = std::max<ogg_int64_t>(ov_pcm_total(&State->File, -1), 0);
  State->Info.Seconds = static_cast<double>(State->Info.Frames) / static_cast<double>(Info->rate);
  return std::unique_ptr<TOggSound>(new TOggSound(std::move(State)));
}

const TSoundInfo& TOggSound::Info() const {
  return State->Info;
}

size_t TOggSound::Read(int16_t* Out, size_t MaxFrames) {
  State->ReadError.clear();
  const size_t FrameBytes = static_cast<size_t>(State->Info.Channels) * sizeof(int16_t);
  // ov_read takes an int length: ask in pieces no larger than that.
  const size_t MaxPiece = static_cast<size_t>(std::numeric_limits<int>::max()) / FrameBytes;
  size_t Done = 0;
  // ov_read may give far less than asked, so the loop goes on until Out is full, the stream ends
  // or an error stops it.
  while (Done < MaxFrames) {
    // In stereo a frame takes 4 bytes, which allows 536870911 frames a piece.
    const size_t Want = std::min(MaxFrames - Done, MaxPiece);
    int Link = 0;
    char* Target = reinterpret_cast<char*>(Out + Done * State->Info.Channels);
    const long Got =
        ov_read(&State->File, Target, static_cast<int>(Want * FrameBytes), 0, 2, 1, &Link);
    if (Got == OV_HOLE)
      continue; // a gap in the pages: the samples after it still decode
    if (Got < 0) {
      State->ReadError =
          Got == OV_EBADLINK ? "The Ogg stream is damaged" : "The sound could not be decoded";
      break;
    }
    if (Got == 0)
      break;
    // A chained stream may change its layout; what follows would not fit the frames asked for.
    const vorbis_info* Info = ov_info(&State->File, Link);
    // Link names the stream section these samples came from. On a mismatch the piece is left out
    // of Done, so the caller gets only frames of the layout Info promised.
    if (Info == nullptr || Info->channels != State->Info.Channels ||
        Info->rate != State->Info.Rate) {
      State->ReadError = "The stream changes its channels or sample rate";
      break;
    }
    // Got counts bytes: 4096 bytes of stereo are 1024 frames.
    Done += static_cast<size_t>(Got) / FrameBytes;
  }
  return Done;
}

bool TOggSound::Seek(int64_t Frame) {
  const int64_t Target = std::clamp<int64_t>(Frame, 0, State->Info.Frames);
  return ov_pcm_seek(&State->File, Target) == 0;
}

int64_t TOggSound::Position() const {
  // A negative error code from ov_pcm_tell is reported as frame 0.
  return std::max<ogg_int64_t>(ov_pcm_tell(&State->File), 0);
}

const std::string& TOggSound::ReadError() const {
  return State->ReadError;
}

std::optional<std::vector<unsigned char>> SoundBytes(const TChunkEntry& Entry,
                                                     const TQeFile& DataFile, std::string* Error) {
  // Past a lip-sync block: the content is the Ogg stream.
  return ContentBytes(Entry, DataFile, Error);
}

std::string PlayTimeText(double Seconds) {
  if (!std::isfinite(Seconds) || Seconds < 0)
    Seconds = 0;
  // Past any sound's length; keeps the conversion below in range.
  Seconds = std::min(Seconds, 1e12);
  // Rounding comes before the split into minutes and seconds, so that it carries over: 59.96
  // becomes 600 tenths and prints "1:00.0", not "0:60.0".
  const auto Tenths = static_cast<int64_t>(std::llround(Seconds * 10));
  char Text[48];
  std::snprintf(Text, sizeof Text, "%lld:%02lld.%lld", static_cast<long long>(Tenths / 600),
                static_cast<long long>(Tenths / 10 % 60), static_cast<long long>(Tenths % 10));
  return Text;
}
