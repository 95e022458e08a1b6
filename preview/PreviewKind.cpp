/*
 * Maps a probed chunk to its preview: the picture table first, then the extension.
 */
#include "preview/PreviewKind.h"

#include "preview/PictureTable.h"

TPreviewKind PreviewKindOf(const TChunkEntry& Entry) {
  if (!IsProbed(Entry))
    return TPreviewKind::None;
  // Null means the table has no such picture, so the extension decides.
  if (const TPictureFormat* Picture = PictureFormatOf(Entry))
    return Picture->Preview;
  const std::string_view Extension = FourCharText(Entry.Extension);
  if (Extension == "ogg")
    return TPreviewKind::Sound;
  if (Extension == "xml")
    return TPreviewKind::Xml;
  return TPreviewKind::Other;
}
