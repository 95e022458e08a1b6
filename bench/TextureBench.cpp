// Texture decoding for the preview at the size of the game's largest textures, 2048 x 2048.
// DXT5: TDdsTexture::DecodeLevel(0), which checks the level, allocates the pixels and calls
// libsquish, against libsquish alone on the same blocks into a buffer made once, in the same
// iteration. Counters: ours_ms and bare_ms (medians), x_bare their ratio. ATI1: our own block
// decoder, on random blocks (both block modes), ours_ms alone.

#include "SeededRandom.h"
#include "TexturePixels.h"

#include <benchmark/benchmark.h>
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

} // namespace

BENCHMARK_MAIN();
