// Texture decoding for the preview at the size of the game's largest textures, 2048 x 2048.
// DXT5: TDdsTexture::DecodeLevel(0), which checks the level, allocates the pixels and calls
// libsquish, against libsquish alone on the same blocks into a buffer made once, in the same
// iteration. Counters: ours_ms and bare_ms (medians), x_bare their ratio. ATI1: our own block
// decoder, on random blocks (both block modes), ours_ms alone. The other kinds decoded here
// (uncompressed, BC5, DX10): each beside the DXT5 decode in the same iteration.

#include "tests/builder/SeededRandom.h"
#include "preview/TexturePixels.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr uint32_t kSide = 2048;

double Median(std::vector<double> Values) {
  std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2),
                   Values.end());
  return Values[Values.size() / 2];
}

std::vector<unsigned char> DdsHeader(const char* FourCC) {
  std::vector<unsigned char> Header(128, 0);
  std::memcpy(Header.data(), "DDS ", 4);
  const uint32_t Fields[][2] = {{4, 124}, {8, 0xA1007}, {12, kSide}, {16, kSide},
                                {28, 1},  {76, 32},     {80, 4}};
  for (const auto& Field : Fields)
    for (int i = 0; i < 4; ++i)
      Header[Field[0] + i] = static_cast<unsigned char>(Field[1] >> (8 * i));
  std::memcpy(Header.data() + 84, FourCC, 4);
  return Header;
}

// A picture with smooth gradients, hard edges and noise in colour and alpha, compressed by
// libsquish's quick range fit: blocks of every kind, the same on every run.
const std::vector<unsigned char>& Dxt5Blocks() {
  static const std::vector<unsigned char> Blocks = [] {
    TSeededRandom Random(2048);
    std::vector<unsigned char> Rgba(size_t{kSide} * kSide * 4);
    for (uint32_t Y = 0; Y < kSide; ++Y)
      for (uint32_t X = 0; X < kSide; ++X) {
        unsigned char* Pixel = &Rgba[(size_t{Y} * kSide + X) * 4];
        const bool Edge = ((X / 37) + (Y / 53)) % 3 == 0;
        Pixel[0] = static_cast<unsigned char>(X / 8);
        Pixel[1] = static_cast<unsigned char>(Edge ? 255 - Y / 8 : Y / 8);
        Pixel[2] = static_cast<unsigned char>(Random.Below(256));
        Pixel[3] = static_cast<unsigned char>((X + Y) / 16 ^ (Edge ? 0x80 : 0));
      }
    std::vector<unsigned char> Out(
        static_cast<size_t>(squish::GetStorageRequirements(kSide, kSide, squish::kDxt5)));
    squish::CompressImage(Rgba.data(), kSide, kSide, Out.data(),
                          squish::kDxt5 | squish::kColourRangeFit);
    return Out;
  }();
  return Blocks;
}

TDdsTexture Texture(const char* FourCC, const std::vector<unsigned char>& Blocks) {
  std::vector<unsigned char> Dds = DdsHeader(FourCC);
  Dds.insert(Dds.end(), Blocks.begin(), Blocks.end());
  return *TDdsTexture::Read(std::move(Dds));
}

void BM_DecodeDxt5(benchmark::State& State) {
  const std::vector<unsigned char>& Blocks = Dxt5Blocks();
  const TDdsTexture Dxt5 = Texture("DXT5", Blocks);
  std::vector<unsigned char> Bare(size_t{kSide} * kSide * 4, 0);
  std::vector<double> Ours, BareMs;
  for (auto _ : State) {
    const auto T0 = TClock::now();
    std::optional<TPixels> Pixels = Dxt5.DecodeLevel(0);
    const auto T1 = TClock::now();
    squish::DecompressImage(Bare.data(), kSide, kSide, Blocks.data(), squish::kDxt5);
    benchmark::DoNotOptimize(Bare.data());
    const auto T2 = TClock::now();
    if (!Pixels || Pixels->Rgba != Bare)
      State.SkipWithError("the pixels differ from libsquish's");
    Ours.push_back(std::chrono::duration<double, std::milli>(T1 - T0).count());
    BareMs.push_back(std::chrono::duration<double, std::milli>(T2 - T1).count());
    State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
  }
  State.counters["ours_ms"] = Median(Ours);
  State.counters["bare_ms"] = Median(BareMs);
  State.counters["x_bare"] = Median(Ours) / Median(BareMs);
  State.SetLabel("bare: squish::DecompressImage into a buffer made once");
}
BENCHMARK(BM_DecodeDxt5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DecodeAti1(benchmark::State& State) {
  TSeededRandom Random(4);
  const TDdsTexture Ati1 = Texture("ATI1", Random.Fill(size_t{kSide / 4} * (kSide / 4) * 8));
  std::vector<double> Ours;
  for (auto _ : State) {
    const auto T0 = TClock::now();
    std::optional<TPixels> Pixels = Ati1.DecodeLevel(0);
    benchmark::DoNotOptimize(Pixels->Rgba.data());
    const auto T1 = TClock::now();
    Ours.push_back(std::chrono::duration<double, std::milli>(T1 - T0).count());
    State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
  }
  State.counters["ours_ms"] = Median(Ours);
}
BENCHMARK(BM_DecodeAti1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The kinds decoded by our own code beside libsquish's: each new kind at 2048 x 2048 from random
// bytes, timed in the same iteration as the DXT5 decode above. Counters: ours_ms and dxt5_ms
// (medians), x_dxt5 their ratio.
std::vector<unsigned char> KindHeader(uint32_t Flags, uint32_t BitCount,
                                      std::initializer_list<uint32_t> Masks, uint32_t Dxgi = 0) {
  std::vector<unsigned char> Header = DdsHeader(Dxgi != 0 ? "DX10" : "\0\0\0\0");
  auto Put = [&](size_t At, uint32_t Value) {
    for (int i = 0; i < 4; ++i)
      Header[At + i] = static_cast<unsigned char>(Value >> (8 * i));
  };
  if (Dxgi != 0) {
    Header.resize(148, 0);
    Put(128, Dxgi);
    Put(132, 3); // 2D
    Put(140, 1); // one texture
    return Header;
  }
  Put(80, Flags);
  Put(88, BitCount);
  size_t At = 92;
  for (uint32_t Mask : Masks) {
    Put(At, Mask);
    At += 4;
  }
  return Header;
}

struct TKind {
  const char* Name;
  std::vector<unsigned char> Header;
  uint32_t HalfBytesPerPixel; // BC5: a byte a pixel, 2; A8R8G8B8: 8
};

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> List = {
      {"A8R8G8B8", KindHeader(0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 8},
      {"X8R8G8B8", KindHeader(0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}), 8},
      {"A8B8G8R8", KindHeader(0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), 8},
      {"R8G8B8", KindHeader(0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}), 6},
      {"R5G6B5", KindHeader(0x40, 16, {0xF800, 0x7E0, 0x1F, 0}), 4},
      {"A1R5G5B5", KindHeader(0x41, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}), 4},
      {"A4R4G4B4", KindHeader(0x41, 16, {0xF00, 0xF0, 0xF, 0xF000}), 4},
      {"L8", KindHeader(0x20000, 8, {0xFF, 0, 0, 0}), 2},
      {"A8L8", KindHeader(0x20001, 16, {0xFF, 0, 0, 0xFF00}), 4},
      {"A8", KindHeader(0x2, 8, {0, 0, 0, 0xFF}), 2},
      {"ATI2", DdsHeader("ATI2"), 2},
      {"B8G8R8A8_UNORM", KindHeader(0, 0, {}, 87), 8},
      {"R8G8_UNORM", KindHeader(0, 0, {}, 49), 4},
      {"BC5_UNORM", KindHeader(0, 0, {}, 83), 2},
  };
  return List;
}

// Each decode allocates its pixels: whether the allocator hands back memory already touched or a
// fresh mapping (thousands of page faults for 16 MB) would decide a comparison of two decodes.
// Freed blocks stay in the heap, so every decode writes into warm memory.
const bool kWarmHeap =
    mallopt(M_MMAP_THRESHOLD, 1 << 30) == 1 && mallopt(M_TRIM_THRESHOLD, -1) == 1;

// Each kind next to DXT5 in the same iteration. libsquish decodes DXT5 on every core through
// OpenMP, whose threads then spin for a while and take the cores from the decode after it: run
// with OMP_WAIT_POLICY=passive, which libgomp reads as it loads, for a fair comparison.
void BM_DecodeKind(benchmark::State& State) {
  benchmark::DoNotOptimize(kWarmHeap);
  const TKind& Kind = Kinds()[static_cast<size_t>(State.range(0))];
  TSeededRandom Random(17);
  std::vector<unsigned char> Dds = Kind.Header;
  const std::vector<unsigned char> Body =
      Random.Fill(size_t{kSide} * kSide * Kind.HalfBytesPerPixel / 2);
  Dds.insert(Dds.end(), Body.begin(), Body.end());
  const std::optional<TDdsTexture> Ours = TDdsTexture::Read(std::move(Dds));
  const TDdsTexture Dxt5 = Texture("DXT5", Dxt5Blocks());
  if (!Ours || Ours->Info().Format != Kind.Name) {
    State.SkipWithError("the texture is not read as its kind");
    return;
  }
  std::vector<double> OursMs, Dxt5Ms;
  for (auto _ : State) {
    const auto T0 = TClock::now();
    std::optional<TPixels> Pixels = Ours->DecodeLevel(0);
    benchmark::DoNotOptimize(Pixels->Rgba.data());
    const auto T1 = TClock::now();
    std::optional<TPixels> Reference = Dxt5.DecodeLevel(0);
    benchmark::DoNotOptimize(Reference->Rgba.data());
    const auto T2 = TClock::now();
    OursMs.push_back(std::chrono::duration<double, std::milli>(T1 - T0).count());
    Dxt5Ms.push_back(std::chrono::duration<double, std::milli>(T2 - T1).count());
    State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
  }
  State.counters["ours_ms"] = Median(OursMs);
  State.counters["dxt5_ms"] = Median(Dxt5Ms);
  State.counters["x_dxt5"] = Median(OursMs) / Median(Dxt5Ms);
  State.SetLabel(Kind.Name);
}
BENCHMARK(BM_DecodeKind)
    ->DenseRange(0, 13)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

BENCHMARK_MAIN();
