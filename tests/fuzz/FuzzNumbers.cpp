// The number helpers of QeFuncLib over any text. Properties:
// - TextToInt and TextToIntDef agree with ReferenceParseInt: the same value where the text is
//   an integer; otherwise TextToInt throws EConvertError and TextToIntDef gives its default;
// - any int32 comes back from its decimal text, from "$" and its IntToHex digits at any
//   minimum width, and from IntToStrPad's padded text; IntToHex keeps every digit;
// - SplitString's pieces joined with the delimiter give the text back.

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReferenceNumbers.h"

#include "support/QeFuncLib.h"

#include <algorithm>
#include <cstring>

namespace {

bool Throws(const std::string& Text) {
  try {
    TextToInt(Text);
  } catch (const EConvertError&) {
    return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);

  if (const auto Expected = ReferenceParseInt(Text)) {
    FUZZ_CHECK(TextToInt(Text) == *Expected);
    FUZZ_CHECK(TextToIntDef(Text, ~*Expected) == *Expected);
  } else {
    FUZZ_CHECK(Throws(Text));
    FUZZ_CHECK(TextToIntDef(Text, 17) == 17 && TextToIntDef(Text, -4) == -4);
  }

  if (Size >= 5) {
    int32_t Value;
    std::memcpy(&Value, Data, 4);
    const int MinDigits = Data[4] % 12;
    FUZZ_CHECK(TextToInt(std::to_string(Value)) == Value);
    const std::string Hex = IntToHex(static_cast<uint32_t>(Value), MinDigits);
    FUZZ_CHECK(Hex.size() >= static_cast<size_t>(MinDigits) && Hex.size() >= 1);
    FUZZ_CHECK(Hex.find_first_not_of("0123456789ABCDEF") == std::string::npos);
    FUZZ_CHECK(TextToInt("$" + Hex) == Value);
    const std::string Padded = IntToStrPad(static_cast<uint8_t>(MinDigits), '0', Value);
    FUZZ_CHECK(Padded.size() >= static_cast<size_t>(MinDigits) + (Value < 0 ? 1 : 0));
    FUZZ_CHECK(TextToInt(Padded) == Value);
  }

  const TStrList Pieces = SplitString(Text, MakeCharSet(","));
  std::string Joined;
  for (size_t i = 0; i < Pieces.size(); ++i)
    Joined += (i ? "," : "") + Pieces[i];
  FUZZ_CHECK(Joined == Text);
  const auto Commas = static_cast<size_t>(std::count(Text.begin(), Text.end(), ','));
  FUZZ_CHECK(Pieces.size() == (Text.empty() ? 0 : Commas + 1));
  return 0;
}
