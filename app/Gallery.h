#pragma once
// The chunk list as a gallery: the pictures among its rows (textures and images), in the list's
// order, as a grid of thumbnails with their names. It shows the list's own rows through a filter
// and shares the list's selection, so every command on the selection works on it alike.

#include <QSortFilterProxyModel>
#include <QWidget>

#include <cstdint>

class QLabel;
class QListView;
class QItemSelection;
class TChunkListModel;
class TChunkPanel;
class TBackgroundProbes;
class TThumbnailLoader;
struct TCatalogue;
struct TChunkEntry;
struct TSession;
class TFileNameTable;

// The list's rows that hold a picture (by their probe: a row never probed is no picture yet).
class TGalleryModel : public QSortFilterProxyModel {
  Q_OBJECT
public:
  TGalleryModel(TChunkListModel& Rows, const TCatalogue& Catalogue, const TFileNameTable& Names,
                QObject* Parent = nullptr);

  // Column 0 shows the name (the file name's last part, else IDENT:ID) and, as its tool tip,
  // the whole name with the reason a thumbnail could not be made.
  QVariant data(const QModelIndex& Index, int Role) const override;
  const TChunkEntry* EntryOf(const QModelIndex& Index) const;
  // Follows the list's rows only while shown: a hidden gallery costs a fill nothing.
  void SetActive(bool Active);
  void SetLoader(TThumbnailLoader* Loader, int Side);

  int HiddenCount() const;   // the list's rows that are not shown
  int UnprobedCount() const; // of those, rows not yet probed

protected:
  bool filterAcceptsRow(int SourceRow, const QModelIndex& SourceParent) const override;

private:
  const TChunkEntry* EntryOfSourceRow(int Row) const;
  TChunkListModel& Rows;
  const TCatalogue& Catalogue;
  const TFileNameTable& Names;
  TThumbnailLoader* Loader = nullptr;
  int Side = 128;
};

class TGallery : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSides[] = {64, 128, 256};
  // The gallery of Panel's list, its thumbnails kept in CacheBytes at most.
  TGallery(TChunkPanel& Panel, TSession& Session, QWidget* Parent,
           size_t CacheBytes = size_t{96} << 20);
  ~TGallery() override;

  int Side() const { return ThumbSide; }
  void SetSide(int Side); // one of kSides
  QListView* View() const { return Grid; }
  TGalleryModel& Model() const { return *Pictures; }
  TThumbnailLoader& Loader() const { return *Thumbs; }

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void LayOut();
  void ScheduleWanted();
  void AskForWanted(); // the thumbnails on screen and a page either way, nearest first
  void UpdateCount(); // ShowCount once this turn is over
  void ShowCount();
  // Runs Step at the next turn of the event loop, once however often asked before it.
  void OncePerTurn(bool& Scheduled, void (TGallery::*Step)());
  // Probes the list's rows never probed, a batch at a time on the worker pool, from the top,
  // so that the pictures among them join the gallery.
  void ScheduleProbes();
  void RestartProbes();
  void ProbeNextBatch();
  // Rows a batch probes: a few milliseconds of reads, and its results written in one turn.
  static constexpr size_t kProbeBatchRows = 2048;
  void FromList();              // the list's selection shown here
  void ToList();                // this selection made the list's
  QLabel* Count;
  QListView* Grid;
  TChunkPanel& Panel;
  TSession& Session;
  TGalleryModel* Pictures;
  TThumbnailLoader* Thumbs;
  TBackgroundProbes* Probes;
  int ThumbSide = 128;
  bool WantScheduled = false;
  bool CountScheduled = false;
  bool ProbeScheduled = false;
  int ProbeCursor = 0; // the list's rows above it were probed (or have no data file open)
  bool Syncing = false; // a selection being copied from one view to the other
};
