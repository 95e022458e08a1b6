// The preview pane's costs on the window's thread:
// - the hex view of a 256 MiB chunk, opened and its first screen painted, against the same for a
//   4 KiB chunk in the same run (the chunks lie in a sparse file, read by pread as the window
//   reads its data files); x_4k is the ratio;
// - a 2048x2048 DXT5 texture with its mip levels shown: the longest piece of work the window's
//   thread does from the selection to the picture on screen (the decoding, and the scaling to
//   the pane, run beside it).

#include "app/HexView.h"
#include "app/ImagePreview.h"
#include "bench/SquishedDds.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kFolder = "/work/benchdata/preview/";
constexpr uint64_t kLargeChunk = uint64_t{256} << 20;
constexpr uint64_t kSmallChunk = 4096;

// A sparse file holding both chunks: 4 KiB of data at 0, 256 MiB from 1 MiB on.
int OpenChunkFile() {
  fs::create_directories(kFolder);
  const std::string Path = kFolder + "chunks.bin";
  const int Handle = open(Path.c_str(), O_RDWR | O_CREAT, 0644);
  std::vector<unsigned char> Data(kSmallChunk);
  std::mt19937 Random(7);
  for (auto& Byte : Data)
    Byte = static_cast<unsigned char>(Random());
  pwrite(Handle, Data.data(), Data.size(), 0);
  pwrite(Handle, Data.data(), Data.size(), 1 << 20);
  if (ftruncate(Handle, static_cast<off_t>((1 << 20) + kLargeChunk)) != 0)
    return -1;
  return Handle;
}

double OpenAndPaint(THexView& View, int Handle, uint64_t Start, uint64_t Size) {
  QElapsedTimer Timer;
  Timer.start();
  View.SetSource(Size, [Handle, Start, Size](uint64_t At, unsigned char* Out, size_t Count) {
    const uint64_t Wanted = std::min<uint64_t>(Count, Size - std::min(At, Size));
    const ssize_t Got = pread(Handle, Out, Wanted, static_cast<off_t>(Start + At));
    return Got > 0 ? static_cast<size_t>(Got) : size_t{0};
  });
  View.viewport()->repaint();
  return Timer.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> Values) {
  std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2),
                   Values.end());
  return Values[Values.size() / 2];
}

void BM_HexOpenAndPaint(benchmark::State& State) {
  const int Handle = OpenChunkFile();
  if (Handle < 0) {
    State.SkipWithError("no chunk file");
    return;
  }
  THexView View;
  View.resize(560, 700);
  View.show();
  QApplication::processEvents();
  std::vector<double> Large, Small;
  for (auto _ : State) {
    Large.push_back(OpenAndPaint(View, Handle, 1 << 20, kLargeChunk));
    Small.push_back(OpenAndPaint(View, Handle, 0, kSmallChunk));
    State.SetIterationTime(Large.back() / 1e3);
  }
  close(Handle);
  State.counters["large_ms"] = Median(Large);
  State.counters["small_ms"] = Median(Small);
  State.counters["x_4k"] = Median(Large) / Median(Small);
}
BENCHMARK(BM_HexOpenAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A DDS file of 2048x2048 DXT5 with every level, the blocks made by squish from a gradient.
std::vector<unsigned char> LargeTexture() {
  return SquishedDds(2048, squish::kDxt5, [](int X, int Y, int Side) {
    return std::array<unsigned char, 4>{static_cast<unsigned char>(X * 255 / Side),
                                        static_cast<unsigned char>(Y * 255 / Side),
                                        static_cast<unsigned char>((X ^ Y) & 255),
                                        static_cast<unsigned char>((X + Y) * 127 / Side)};
  });
}

// Every turn of the event loop from ShowPicture to the picture, and ShowPicture itself.
void BM_TextureOnTheWindowsThread(benchmark::State& State) {
  const std::vector<unsigned char> Texture = LargeTexture();
  TImagePreview Preview;
  Preview.resize(560, 700);
  Preview.show();
  QApplication::processEvents();
  // The first picture of a run also starts the decoding threads and warms the allocator: it
  // is reported apart (first_show_ms).
  QElapsedTimer Step;
  Step.start();
  Preview.ShowPicture(Texture);
  const double First = Step.nsecsElapsed() / 1e6;
  while (Preview.Decoding())
    QApplication::processEvents();
  double Longest = 0;
  for (auto _ : State) {
    Preview.Clear();
    Step.start();
    Preview.ShowPicture(Texture);
    Longest = std::max(Longest, Step.nsecsElapsed() / 1e6);
    while (Preview.Decoding()) {
      Step.start();
      QApplication::processEvents();
      Longest = std::max(Longest, Step.nsecsElapsed() / 1e6);
    }
    Step.start();
    QApplication::processEvents(); // the picture painted
    Longest = std::max(Longest, Step.nsecsElapsed() / 1e6);
    if (Preview.Picture().isNull())
      State.SkipWithError("no picture");
  }
  State.counters["longest_ui_ms"] = Longest;
  State.counters["first_show_ms"] = First;
}
BENCHMARK(BM_TextureOnTheWindowsThread)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
