#pragma once
// Dragging the chunk list's selected rows out of the window. A drag starts when the mouse,
// pressed on a selected row, moves the usual start distance; a press on any other row still
// selects by dragging. The drag carries the rows as text (as Ctrl+C copies them) and, for a file
// manager, the files their dumps write under Dumps. Those files are dumped only when the drop
// target asks for them (X11 and Wayland ask at the drop), so a drag given up writes nothing.

#include "catalogue/ChunkEntry.h"

#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class TChunkPanel;
struct TSession;

// Mime data whose "text/uri-list" is made the first time any reader asks for it, and then kept.
class TLazyUrlsMimeData : public QMimeData {
  Q_OBJECT
public:
  // Without MakeUrls the data holds no "text/uri-list".
  explicit TLazyUrlsMimeData(std::function<QList<QUrl>()> MakeUrls);
  QStringList formats() const override;

protected:
  QVariant retrieveData(const QString& MimeType, QMetaType Type) const override;

private:
  mutable std::function<QList<QUrl>()> MakeUrls; // empty once the URLs are made
  mutable QVariantList Urls;
};

class TChunkDrag : public QObject {
  Q_OBJECT
public:
  // Drags Panel's selection. DumpChunks1 is the Dump menu's item: while busy mode disables it,
  // no drag starts (a drag's own event loop would hold the busy loop up).
  TChunkDrag(TChunkPanel& Panel, TSession& Session, QAction* DumpChunks1);

  // The data of a drag of the selected rows, owned by the caller; nothing when none is
  // selected. The files come only from a catalogue that matches its data files: from a stale
  // one the rows go as text, and the status line says so.
  QMimeData* MakeMimeData();

  // Runs a drag of Data, taking it over; tests record the data instead.
  std::function<void(QMimeData* Data)> RunDrag;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  struct TDragged {
    int32_t Index;     // in the catalogue
    TChunkEntry Entry; // as it was when the drag started
  };
  // Dumps what is still the chunk it was (probing it first, as Dump Chunks does) and gives the
  // URLs of the files written.
  QList<QUrl> DumpDragged(const std::vector<TDragged>& Dragged);
  void StartDrag(QMimeData* Data);

  TChunkPanel& Panel;
  TSession& Session;
  QAction* DumpChunks1;
  bool PressedOnSelected = false; // the left button went down on a selected row
  QPoint PressPosition;
};
