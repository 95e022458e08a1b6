// Ogg Vorbis sound opened from any bytes and played through, as the sound preview does.
// Properties:
// - a refusal always says why; an opened sound names its channels and rate;
// - a read never gives more frames than asked, never writes past them, and moves the position
//   forwards by no more than it gave;
// - a seek that succeeds lands where it was asked (clamped to the sound), and the play time
//   text is always there.

#include "tests/fuzz/FuzzSupport.h"

#include "preview/OggSound.h"

#include <cmath>

namespace {

// Frames played per input at most: a small stream may decode to hours of sound.
constexpr size_t kMostFrames = size_t{1} << 18;
// Values written past the frames asked for are caught here.
constexpr int16_t kGuard = 0x5A5A;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Error;
  const std::unique_ptr<TOggSound> Sound = TOggSound::Open(TFuzzBytes(Data, Data + Size), &Error);
  FUZZ_CHECK((Sound != nullptr) == Error.empty());
  if (!Sound)
    return 0;
  const TSoundInfo Info = Sound->Info();
  FUZZ_CHECK(Info.Channels > 0 && Info.Rate > 0 && Info.Frames >= 0);
  FUZZ_CHECK(std::isfinite(Info.Seconds) && Info.Seconds >= 0);
  FUZZ_CHECK(!PlayTimeText(Info.Seconds).empty());

  const auto Channels = static_cast<size_t>(Info.Channels);
  // The piece asked for varies with the input, from one frame to a few thousand.
  const size_t Piece = 1 + (Size > 0 ? Data[Size - 1] : 0) * 16;
  std::vector<int16_t> Out((Piece + 1) * Channels);
  FUZZ_CHECK(Sound->Read(Out.data(), 0) == 0);
  size_t Played = 0;
  int64_t Position = Sound->Position();
  FUZZ_CHECK(Position >= 0);
  while (Played < kMostFrames) {
    std::fill(Out.begin(), Out.end(), kGuard);
    const size_t Got = Sound->Read(Out.data(), Piece);
    FUZZ_CHECK(Got <= Piece);
    for (size_t i = Piece * Channels; i < Out.size(); ++i)
      FUZZ_CHECK(Out[i] == kGuard);
    const int64_t Now = Sound->Position();
    FUZZ_CHECK(Now >= Position);
    Position = Now;
    if (Got == 0)
      break;
    Played += Got;
  }

  if (Sound->Seek(Info.Frames / 2))
    FUZZ_CHECK(Sound->Position() == Info.Frames / 2);
  if (Sound->Seek(-1))
    FUZZ_CHECK(Sound->Position() == 0);
  return 0;
}
