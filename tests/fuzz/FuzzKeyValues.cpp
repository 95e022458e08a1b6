// Valve's KeyValues text (libraryfolders.vdf) over any bytes. Properties:
// - a text that reads holds no block deeper than kMaxKeyValuesDepth;
// - what the writer makes of it reads back as the same tree, and writing that again gives the
//   same text;
// - the written text of a block without its closing brace never reads.

#include "tests/fuzz/FuzzSupport.h"

#include "support/KeyValues.h"

#include <algorithm>
#include <string_view>

namespace {

size_t Depth(const TKeyValue& Pair) {
  size_t Deepest = 0;
  for (const TKeyValue& Child : Pair.Children)
    Deepest = std::max(Deepest, Depth(Child));
  return Pair.IsBlock ? Deepest + 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  const std::optional<TKeyValue> Root = ParseKeyValues(Text);
  if (!Root)
    return 0;
  FUZZ_CHECK(Depth(*Root) <= kMaxKeyValuesDepth);
  const std::string Written = WriteKeyValues(*Root);
  const std::optional<TKeyValue> Again = ParseKeyValues(Written);
  FUZZ_CHECK(Again && *Root == *Again);
  FUZZ_CHECK(WriteKeyValues(*Again) == Written);
  if (Root->IsBlock) {
    FUZZ_CHECK(Written.ends_with("}\n"));
    FUZZ_CHECK(!ParseKeyValues(std::string_view(Written).substr(0, Written.size() - 2)));
  }
  return 0;
}
