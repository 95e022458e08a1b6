// Ogg Vorbis decoding held against sox, which reads the same bytes with its own decoder set-up.

#include "preview/OggSound.h"

#include "tests/extract/ExternalDecoder.h"
#include "tests/builder/ArchiveBuilder.h"
#include "tests/builder/DemoArchive.h"
#include "ident/FileNameTable.h"
#include "catalogue/Probe.h"
#include "catalogue/RdbFiles.h"
#include "tests/builder/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr char kSoxi[] = "/usr/bin/soxi";

// Both fields stay at -1 when soxi fails, which the caller catches by asserting that Samples is
// above zero.
struct TSoxiReport {
  int64_t Samples = -1;
  long Rate = -1;
};

// What soxi says of Bytes, written to a file of their own.
TSoxiReport Soxi(const TBytes& Bytes, const TTempFolder& Temp) {
  const std::string Path = Temp.File("sound.ogg");
  WriteFileBytes(Path, Bytes);
  TSoxiReport Report;
  const TProgramResult Samples = RunProgram({kSoxi, "-s", Path});
  const TProgramResult Rate = RunProgram({kSoxi, "-r", Path});
  // The exit codes are checked before converting, because std::stoll and std::stol throw on output
  // that does not start with a number.
  if (Samples.ExitCode == 0 && Rate.ExitCode == 0) {
    Report.Samples = std::stoll(Samples.Output);
    Report.Rate = std::stol(Rate.Output);
  }
  return Report;
}

// Where each Ogg page of Bytes ends: 27 header bytes, the segment table, the segments.
std::vector<size_t> OggPageEnds(const TBytes& Bytes) {
  // The walk trusts the page layout and looks for no page marker, so Bytes must begin at a page
  // and hold whole pages. If the last page is cut short, its end lies beyond Bytes.size().
  std::vector<size_t> Ends;
  size_t Pos = 0;
  while (Pos + 27 <= Bytes.size()) {
    // Byte 26 of the header counts the entries of the segment table, and each entry is one
    // segment's length. A table of 255, 255, 10 makes a page of 27 + 3 + 520 = 550 bytes.
    const size_t Segments = Bytes[Pos + 26];
    if (Pos + 27 + Segments > Bytes.size())
      break;
    size_t Size = 27 + Segments;
    for (size_t i = 0; i < Segments; ++i)
      Size += Bytes[Pos + 27 + i];
    Pos += Size;
    Ends.push_back(Pos);
  }
  return Ends;
}

// Every frame Sound still gives, read in pieces of PieceFrames; stops after a bound, so a
// decoder that never ends fails the test instead of hanging it.
std::vector<int16_t> ReadAll(TOggSound& Sound, size_t PieceFrames) {
  const size_t Channels = static_cast<size_t>(Sound.Info().Channels);
  std::vector<int16_t> All;
  // Read counts in frames but fills interleaved samples, so buffer sizes and copied lengths are
  // multiplied by the channel count.
  std::vector<int16_t> Piece(PieceFrames * Channels);
  for (int Round = 0; Round < 100000; ++Round) {
    const size_t Got = Sound.Read(Piece.data(), PieceFrames);
    if (Got == 0)
      break;
    EXPECT_LE(Got, PieceFrames);
    All.insert(All.end(), Piece.begin(), Piece.begin() + Got * Channels);
  }
  return All;
}

// A failed open is recorded but does not end the test, and the result is then null, so callers
// must assert on it before use.
std::unique_ptr<TOggSound> OpenTone() {
  std::string Error;
  auto Sound = TOggSound::Open(TestPayload(kPayloadOgg), &Error);
  EXPECT_TRUE(Sound) << Error;
  return Sound;
}

} // namespace

// Takes the tone and each sound or voice chunk of a demo installation written to disk, and
// compares what TOggSound reports with soxi's figures. The chunks pass through the same steps as
// in use: open the RDB files, probe the chunk header, then extract the sound bytes.
TEST(OggSound, FramesAndRateAreWhatSoxiReadsForTheToneAndTheDemoChunks) {
  if (!ProgramAvailable(kSoxi))
    GTEST_SKIP() << kSoxi << " is missing (Debian package sox)";
  TTempFolder Temp("ogg-soxi");
  ASSERT_TRUE(
      WriteDemoInstallation(Temp.Path() + "home", Temp.Path() + "RDB", TestPayload).Written);
  TRdbFileSet Files;
  Files.RdbFolder = Temp.Path() + "RDB/";
  OpenRdbFiles(Files);
  TFileNameTable Names;

  std::vector<std::pair<std::string, TBytes>> Sounds = {{"tone.ogg", TestPayload(kPayloadOgg)}};
  std::map<uint32_t, int> PerIdent;
  // Entry is a copy, so probing can fill it in without touching the archive's list. The probe must
  // come before SoundBytes, which works from the probed entry.
  for (TChunkEntry Entry : MakeDemoArchive(TestPayload).Archive.DataScanEntries()) {
    const uint32_t Ident = Entry.Ident;
    if (Ident != kDemoIdentSounds && Ident != kDemoIdentVoices)
      continue;
    TQeFile* File = Files.FileFor(Entry.FileNumber);
    ASSERT_NE(File, nullptr);
    ProbeChunkHeader(Entry, *File, Names);
    std::string Error;
    auto Bytes = SoundBytes(Entry, *File, &Error);
    ASSERT_TRUE(Bytes) << Error;
    Sounds.emplace_back(std::to_string(Ident) + ":" + std::to_string(uint32_t{Entry.Id}),
                        std::move(*Bytes));
    ++PerIdent[Ident];
  }
  // Without these counts the test would pass even if the demo archive held no chunk of one of the
  // two kinds.
  EXPECT_GT(PerIdent[kDemoIdentSounds], 0);
  EXPECT_GT(PerIdent[kDemoIdentVoices], 0);

  // Keyed by the bytes themselves, so chunks with identical content share one report.
  std::map<TBytes, TSoxiReport> Reports; // soxi runs once for each distinct stream
  for (auto& [What, Bytes] : Sounds) {
    SCOPED_TRACE(What);
    if (!Reports.contains(Bytes))
      Reports[Bytes] = Soxi(Bytes, Temp);
    const TSoxiReport& Expected = Reports[Bytes];
    ASSERT_GT(Expected.Samples, 0) << "soxi could not read the bytes";
    std::string Error;
    auto Sound = TOggSound::Open(Bytes, &Error);
    ASSERT_TRUE(Sound) << Error;
    EXPECT_EQ(Sound->Info().Frames, Expected.Samples);
    EXPECT_EQ(Sound->Info().Rate, Expected.Rate);
    EXPECT_DOUBLE_EQ(Sound->Info().Seconds,
                     static_cast<double>(Expected.Samples) / static_cast<double>(Expected.Rate));
  }
}

TEST(OggSound, DecodesExactlyItsFramesAndSeeksToTheSameSamples) {
  auto Sound = OpenTone();
  ASSERT_TRUE(Sound);
  const size_t Channels = static_cast<size_t>(Sound->Info().Channels);
  const int64_t Frames = Sound->Info().Frames;
  // an odd piece size, so pieces end inside Vorbis packets
  const std::vector<int16_t> Whole = ReadAll(*Sound, 1000);
  EXPECT_EQ(static_cast<int64_t>(Whole.size() / Channels), Frames);
  EXPECT_EQ(Sound->Position(), Frames);
  EXPECT_TRUE(Sound->ReadError().empty()) << Sound->ReadError();
  // Room for one frame of up to eight channels; at the end, Read must return 0 rather than repeat
  // or invent a frame.
  int16_t One[8];
  EXPECT_EQ(Sound->Read(One, 1), 0u);

  const struct {
    int64_t Asked;
    int64_t Lands; // clamped
  } Seeks[] = {{Frames / 3, Frames / 3}, {0, 0}, {-50, 0}, {Frames + 50, Frames}, {1, 1}};
  for (const auto& Seek : Seeks) {
    SCOPED_TRACE(Seek.Asked);
    ASSERT_TRUE(Sound->Seek(Seek.Asked));
    EXPECT_EQ(Sound->Position(), Seek.Lands);
    // Pieces of 777 frames break at other places than the 1000 used for Whole, so the samples must
    // not depend on how reads are divided.
    const std::vector<int16_t> Rest = ReadAll(*Sound, 777);
    const std::vector<int16_t> Expected(Whole.begin() + Seek.Lands * Channels, Whole.end());
    EXPECT_EQ(Rest, Expected);
  }
}

// Damaged input has two acceptable outcomes: Open returns null with an error text, or the sound
// opens with the tone's channels and rate but yields fewer frames than the whole tone.
TEST(OggSound, HostileBytesReportAnErrorOrStopEarly) {
  const TBytes Tone = TestPayload(kPayloadOgg);
  const std::vector<size_t> Pages = OggPageEnds(Tone);
  ASSERT_GE(Pages.size(), 3u); // identification, comment and setup, audio
  ASSERT_EQ(Pages.back(), Tone.size());
  TSeededRandom Random(7);
  const TBytes Garbage = Random.Fill(4000);
  // End must not exceed the size of Tone, since the range is copied unchecked.
  auto Cut = [&](size_t End) { return TBytes(Tone.begin(), Tone.begin() + End); };
  auto Then = [](TBytes Head, const TBytes& Tail) {
    AppendBytes(Head, Tail);
    return Head;
  };
  TBytes Flipped = Tone;
  // The header pages stay intact so that the stream can still open. An Ogg page has at least 27
  // bytes, so a step of 7 changes several bytes in every audio page.
  for (size_t i = Pages[1]; i < Flipped.size(); i += 7)
    Flipped[i] ^= 0x5A;
  const struct {
    const char* What;
    TBytes Bytes;
  } Cases[] = {
      {"empty", {}},
      {"only the first page", Cut(Pages[0])},
      {"cut inside the headers", Cut(Pages[0] + 20)},
      {"garbage", Garbage},
      {"headers then garbage", Then(Cut(Pages[1]), Garbage)},
      {"cut inside the audio", Cut((Pages[1] + Tone.size()) / 2)},
      {"audio pages damaged", Flipped},
  };
  auto Whole = OpenTone();
  ASSERT_TRUE(Whole);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::string Error;
    auto Sound = TOggSound::Open(Case.Bytes, &Error);
    if (!Sound) {
      EXPECT_FALSE(Error.empty());
      continue;
    }
    EXPECT_TRUE(Error.empty()) << Error;
    const TSoundInfo Info = Sound->Info();
    EXPECT_EQ(Info.Channels, Whole->Info().Channels);
    EXPECT_EQ(Info.Rate, Whole->Info().Rate);
    const size_t Decoded = ReadAll(*Sound, 512).size() / static_cast<size_t>(Info.Channels);
    EXPECT_LT(static_cast<int64_t>(Decoded), Whole->Info().Frames);
    // The result of the seek is left open, since a damaged stream may refuse it; what counts is
    // that seeking and reading on come to an end.
    Sound->Seek(Info.Frames / 2);
    ReadAll(*Sound, 512);
  }
}

TEST(OggSound, ChunkBytesStayInsideTheChunkAndTheFile) {
  TTempFolder Temp("ogg-chunk");
  TArchiveBuilder Archive;
  const TBytes Tone = TestPayload(kPayloadOgg);
  // The tone sits behind lip data in a LIP wrapper, so the extracted bytes must begin at the Ogg
  // stream and not at the start of the chunk.
  Archive.AddChunk(0, kDemoIdentVoices, 1, LipWrapped(Bytes("lip data"), Tone));
  TRdbFileSet Files;
  Files.RdbFolder = Temp.SubFolder("RDB");
  Archive.WriteRdbFolder(Files.RdbFolder);
  OpenRdbFiles(Files);
  TChunkEntry Entry = Archive.DataScanEntries().at(0);
  TFileNameTable Names;
  ProbeChunkHeader(Entry, *Files.FileFor(0), Names);
  ASSERT_EQ(SignatureText(Entry), "LIP ");
  const int64_t FileSize = Files.FileFor(0)->Size();

  TChunkEntry Huge = Entry; // a damaged size claiming 4 GB
  // Both sizes claim about 4 GB, so the end of the file has to limit the read: what comes back is
  // FileSize minus ContentOffset.
  Huge.Size = 0xFFFFFFFF;
  Huge.ContentSize = 0xFFFFFFF0;
  TChunkEntry Short = Entry; // a size that ends inside the Ogg stream
  // ContentSize keeps its old value, so the smaller Size must win and take 100 bytes off the end
  // of the tone.
  Short.Size = Entry.Size - 100;
  const struct {
    const char* What;
    TChunkEntry Entry;
    size_t Count;
  } Cases[] = {
      {"as probed", Entry, Tone.size()},
      {"claiming 4 GB", Huge, static_cast<size_t>(FileSize - Entry.ContentOffset)},
      {"cut by its size", Short, Tone.size() - 100},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::string Error;
    auto Got = SoundBytes(Case.Entry, *Files.FileFor(0), &Error);
    ASSERT_TRUE(Got) << Error;
    ASSERT_EQ(Got->size(), Case.Count);
    // With four iterators std::equal also fails on unequal lengths, so bytes running on past the
    // tone would be noticed too.
    EXPECT_TRUE(std::equal(Got->begin(), Got->end(), Tone.begin(),
                           Tone.begin() + std::min(Tone.size(), Got->size())));
  }

  // A TQeFile that was never opened gives no bytes and the fixed message, even though the entry
  // itself is valid.
  TQeFile Closed;
  std::string Error;
  EXPECT_FALSE(SoundBytes(Entry, Closed, &Error));
  EXPECT_EQ(Error, kUnableToOpenRdbFile);
}

// Seconds are rounded to tenths before minutes are split off: 59.96 becomes 60.0 and shows as
// 1:00.0, not 0:60.0. Minutes run on past an hour, so 3600 gives 60:00.0, and negative values and
// NaN show as zero.
TEST(OggSound, PlayTimeTextShowsMinutesSecondsAndTenths) {
  const struct {
    double Seconds;
    const char* Text;
  } Cases[] = {{0, "0:00.0"},     {0.4, "0:00.4"},   {1.23, "0:01.2"},
               {4.46, "0:04.5"},  {59.96, "1:00.0"}, {65, "1:05.0"},
               {3600, "60:00.0"}, {-3, "0:00.0"},    {std::nan(""), "0:00.0"}};
  for (const auto& Case : Cases)
    EXPECT_EQ(PlayTimeText(Case.Seconds), Case.Text) << Case.Seconds;
}
