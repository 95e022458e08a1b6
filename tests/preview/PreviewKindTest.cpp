// The preview a chunk gets from what its probe recognised, on the demo archive's kinds.

#include "preview/PreviewKind.h"

#include "tests/builder/ArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds chunk entries as a probe would leave them, by stamping a signature and extension onto an
// unprobed entry, and checks the preview kind each one gets without writing an archive.
TChunkEntry Probed(const char* Signature, const char* Extension) {
  TChunkEntry Entry = UnprobedEntry(20, 1, 1, 100, 0);
  std::memcpy(Entry.Signature, Signature, 4);
  // The terminator is not copied, so the bytes after the extension stay as UnprobedEntry set them.
  std::memcpy(Entry.Extension, Extension, std::strlen(Extension));
  return Entry;
}

} // namespace

// An entry left unprobed gives None, while a probed one such as LMXB with bxml gives Other.
TEST(PreviewKind, FollowsTheProbesSignatureAndExtension) {
  const struct {
    TChunkEntry Entry;
    TPreviewKind Kind;
  } Cases[] = {
      {UnprobedEntry(20, 1, 1, 100, 0), TPreviewKind::None},
      {Probed("\x89PNG", "png"), TPreviewKind::Image},
      {Probed("\xFF\xD8\xFF\xE0", "jpg"), TPreviewKind::Image},
      {Probed("FCTX", "dds"), TPreviewKind::Texture},
      {Probed("DDS ", "dds"), TPreviewKind::Texture},
      {Probed("OggS", "ogg"), TPreviewKind::Sound},
      {Probed("LIP ", "ogg"), TPreviewKind::Sound},
      {Probed("<?xm", "xml"), TPreviewKind::Xml},
      {Probed("LMXB", "bxml"), TPreviewKind::Other},
      {Probed("....", "dat"), TPreviewKind::Other},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(PreviewKindOf(Case.Entry), Case.Kind) << FourCharText(Case.Entry.Signature);
}
