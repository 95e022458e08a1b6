#include "preview/PreviewKind.h"

#include "catalogue/Probe.h"

#include <cstring>

TPreviewKind PreviewKindOf(const TChunkEntry& Entry) {
  if (!IsProbed(Entry))
    return TPreviewKind::None;
  if (std::memcmp(Entry.Signature, kFctxSignature, 4) == 0 ||
      std::memcmp(Entry.Signature, kDdsSignature, 4) == 0)
    return TPreviewKind::Texture;
  const std::string_view Extension = FourCharText(Entry.Extension);
  if (Extension == "png" || Extension == "jpg")
    return TPreviewKind::Image;
  if (Extension == "ogg")
    return TPreviewKind::Sound;
  if (Extension == "xml")
    return TPreviewKind::Xml;
  return TPreviewKind::Other;
}
