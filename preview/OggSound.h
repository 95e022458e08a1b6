#pragma once
// Ogg Vorbis sound held in memory, decoded a piece at a time as it plays (libvorbisfile).

#include "catalogue/ChunkEntry.h"
#include "support/QeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TSoundInfo {
  int Channels = 0;
  long Rate = 0;
  int64_t Frames = 0;
  double Seconds = 0;
};

class TOggSound {
public:
  // Opens Ogg Vorbis bytes held in memory (ov_open_callbacks over the buffer); nothing, with
  // Error saying why in plain words, when they are no Ogg Vorbis stream.
  static std::unique_ptr<TOggSound> Open(std::vector<unsigned char> Bytes,
                                         std::string* Error = nullptr);
  ~TOggSound();
  TOggSound(const TOggSound&) = delete;
  TOggSound& operator=(const TOggSound&) = delete;

  const TSoundInfo& Info() const;
  // Decodes up to MaxFrames frames of interleaved signed 16-bit little-endian samples into Out
  // (Channels values a frame); the number of frames given, 0 at the end or on a decoding error.
  size_t Read(int16_t* Out, size_t MaxFrames);
  // Moves to Frame (clamped); false when the stream cannot seek.
  bool Seek(int64_t Frame);
  // The frame the next Read starts at.
  int64_t Position() const;
  // Why the last Read gave nothing although frames were asked for; empty at the plain end.
  const std::string& ReadError() const;

private:
  struct TState;
  explicit TOggSound(std::unique_ptr<TState> NewState);
  std::unique_ptr<TState> State;
};

// The Ogg bytes of a chunk recognised as sound: its content (past a lip-sync block, from
// ContentRange), never past the chunk's stored Size nor the data file's end. Nothing with Error
// when it cannot be read: kUnableToOpenRdbFile when DataFile is not open.
std::optional<std::vector<unsigned char>>
SoundBytes(const TChunkEntry& Entry, const TQeFile& DataFile, std::string* Error = nullptr);

// A play time as "m:ss.t" (minutes unbounded, tenths rounded); negative or not finite: 0.
std::string PlayTimeText(double Seconds);
