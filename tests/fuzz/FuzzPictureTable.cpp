// Any bytes as a picture file, read through the picture table as the preview, Dump as PNG and the
// gallery read one; the first byte is the long side a thumbnail asks for. Properties:
// - a file is read or refused with a reason, never both; its header keeps to
//   kLargestPicturePixels;
// - level 0 decodes to the size the header declares, its pixels filling it, or says why not;
// - a thumbnail is never larger than level 0 and is as large as asked where level 0 is, or says
//   why not;
// - a PNG's decoding grows the heap by no more than its pixels and the decoder's bytes its
//   header declares (the JPEG harness holds JPEG to the same).

#include "tests/fuzz/FuzzHeap.h"
#include "tests/fuzz/FuzzSupport.h"

#include "preview/PictureTable.h"

#include <algorithm>

namespace {

uint32_t LongSideOf(uint32_t Width, uint32_t Height) {
  return std::max(Width, Height);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TFuzzHeap::InstallHeapWatch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0)
    return 0;
  const uint32_t Asked = Data[0];
  TFuzzBytes File(Data + 1, Data + Size);
  const TPictureFormat* Row = PictureFormatOfFile(File);
  std::string Error;
  const std::unique_ptr<const TPicture> Picture = ReadPictureFile(File, &Error);
  FUZZ_CHECK((Picture != nullptr) == Error.empty());
  FUZZ_CHECK(!Picture || Row);
  if (!Picture)
    return 0;
  const TPictureInfo& About = Picture->Info();
  FUZZ_CHECK(About.Width > 0 && About.Height > 0 && About.Levels >= 1);
  FUZZ_CHECK(uint64_t{About.Width} * About.Height <= kLargestPicturePixels);

  TFuzzHeap::Start();
  const std::optional<TPixels> Whole = Picture->Decode(0, &Error);
  const uint64_t Grown = TFuzzHeap::Stop();
  if (About.Format == "PNG")
    FUZZ_CHECK(Grown <= uint64_t{About.Width} * About.Height * 4 + About.DecoderBytes);
  FUZZ_CHECK(Whole.has_value() == Error.empty());
  if (Whole) {
    FUZZ_CHECK(Whole->Width == About.Width && Whole->Height == About.Height);
    FUZZ_CHECK(Whole->Rgba.size() == size_t{Whole->Width} * Whole->Height * 4);
  }

  Error.clear();
  const std::optional<TPixels> Small = Picture->DecodeAtLeast(Asked, &Error);
  FUZZ_CHECK(Small.has_value() == Error.empty());
  if (!Small)
    return 0;
  FUZZ_CHECK(Small->Rgba.size() == size_t{Small->Width} * Small->Height * 4);
  FUZZ_CHECK(Small->Width <= About.Width && Small->Height <= About.Height);
  FUZZ_CHECK(LongSideOf(Small->Width, Small->Height) >=
             std::min(Asked, LongSideOf(About.Width, About.Height)));
  return 0;
}
