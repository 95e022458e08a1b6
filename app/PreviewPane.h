#pragma once
// The pane right of the chunk list: "Preview" (a picture, a texture, a sound, or the chunk's
// text with XML coloured), "Hex" (every byte, read as it is scrolled to) and "Text" (the
// classic viewer, as it always was). It reads only the selected chunk's own bytes.

#include "app/WindowPost.h"
#include "catalogue/ChunkEntry.h"
#include "support/WorkerPool.h"

#include <QTabWidget>
#include <cstdint>
#include <string>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class THexView;
class TImagePreview;
class TSoundPreview;
class TXmlHighlighter;
class TQeFile;
struct TRdbFileSet;

class TPreviewPane : public QTabWidget {
  Q_OBJECT
public:
  // TextViewer is the classic viewer: it becomes the "Text" tab.
  TPreviewPane(QPlainTextEdit* TextViewer, QWidget* Parent = nullptr);

  // Shows Entry (probed already): its preview, its bytes in hex. Files gives its data file when
  // the hex view reads; ViewerText is the text the classic viewer shows for it.
  void ShowEntry(const TChunkEntry& Entry, TRdbFileSet& Files, const QString& ViewerText);
  void Clear();
  // Nothing to read, and Text saying why (a removed chunk of a comparison: no bytes now).
  void ShowNoBytes(const QString& Text);
  // The classic viewer's text changed (one of its options): the preview's text follows.
  void SetViewerText(const QString& ViewerText);

  THexView* Hex() const { return HexView; }
  // The most of an XML chunk's content the Preview tab shows, with its own line breaks; the
  // rest is said to be cut. The text is laid out and coloured on the window's thread, about
  // 150 ms a MiB, so more would hold the window up. Tests lower it.
  static constexpr uint64_t kXmlPreviewLimit = uint64_t{1} << 20;
  uint64_t XmlLimit = kXmlPreviewLimit;
  QSize minimumSizeHint() const override;
  TImagePreview* Image() const { return ImageView; }

protected:
  void changeEvent(QEvent* Event) override;

private:
  void ShowMessage(const QString& Text);
  // XML content as text with its lines, read and decoded beside the window.
  void ShowXml(const TChunkEntry& Entry, const TRdbFileSet& Files);

  QStackedWidget* Stack;
  QLabel* Message;
  TImagePreview* ImageView;
  TSoundPreview* SoundView;
  QPlainTextEdit* TextView;
  TXmlHighlighter* Xml;
  THexView* HexView;
  int XmlWanted = 0; // the decode whose text is still wanted; 0: none
  int XmlStarted = 0;
  TLatestRequest XmlRequests; // a decode not started yet is skipped once another chunk is shown
  TWindowPost XmlPost;        // last: a text posted is dropped first as this goes
};
