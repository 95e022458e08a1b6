#pragma once
// The chunk list and the text viewer: filling the list for the chosen ident, sorting by a
// header click, probing and showing a single selected row, the keys of the list and the three
// "&Viewer" items. Its parts wired here do the rest: the "Dump" menu (TChunkDumpActions),
// copying rows (TChunkRowsCopy) and dragging them out (TChunkDrag). The panel owns its widgets
// and items; the core does the work.

#include "catalogue/ChunkEntry.h"
#include "catalogue/ChunkList.h"
#include "search/ContentMatch.h"
#include "support/QeFont.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTreeView;
class TChunkListModel;
class TChunkDumpActions;
class TChunkRowsCopy;
class TGallery;
class QComboBox;
class QToolButton;
class TChunkSearch;
class TContentStage;
class TRdbFileBytes;
class TWorkerPool;
struct TContentHit;
struct TContentStageEnd;
class QTimer;
class TPreviewPane;
struct TSession;
struct TBusyHost;
struct TComparison;
struct TWindowSettings;

// The viewer's text (single bytes, already dotted by the core) as the viewer shows it: decoded
// as Windows-1252; with formatting preserved, a CR LF pair or a lone CR is one line break.
QString ViewerDisplayText(const std::string& Text);

class TChunkPanel : public QObject {
  Q_OBJECT
public:
  // Creates the chunk list (Chunk_ListView) and the viewer (Rich1) in Panes, one after the
  // other, and the items of the "Dump" and "&Viewer" menus in DumpMenu and ViewerMenu. The
  // commands run their loops against Host; ThousandsSeparator groups the "Size" column.
  TChunkPanel(TSession& Session, TBusyHost& Host, const std::string& ThousandsSeparator,
              QWidget* Panes, QMenu* DumpMenu, QMenu* ViewerMenu, QObject* Parent);
  // The search reads the session's catalogue: it ends before the session may change again.
  ~TChunkPanel() override;

  // The items of this panel and its parts that busy mode disables.
  QList<QAction*> BusyItems() const;
  // Applies the list's and viewer's part of the settings: sort key, check marks, font and
  // column widths; Collect gives them back as they are now.
  void ApplySettings(const TWindowSettings& Settings);
  void CollectSettings(TWindowSettings& Settings) const;
  // No rows, nothing in the viewer.
  void Clear();

  QTreeView* View() const { return Chunk_ListView; }
  TChunkListModel& Model() const { return *ChunkListModel; }
  // The host the commands run their loops against; tests put a recording one.
  void SetHost(TBusyHost& Other) { Host = &Other; }
  TBusyHost& BusyHost() const { return *Host; }
  // The search of the chunks' bytes; tests hold its reads and lower its batches.
  TContentStage& ContentSearch() const { return *Contents; }
  // The "Dump" menu's commands on this list's selection.
  TChunkDumpActions& Dumps() const { return *DumpActions; }
  // Copying rows, and the context menu.
  TChunkRowsCopy& RowsCopy() const { return *RowCopies; }
  const std::string& ThousandsSeparatorText() const { return ThousandsSeparator; }
  // The list's rows as thumbnails of their pictures, shown in the list's place by the
  // "Gallery" switch (Ctrl+Shift+G).
  TGallery& Gallery() const { return *PictureGallery; }
  void ShowGallery(bool Shown);

  // Rows selected in the list, in the list's order (top to bottom).
  std::vector<int> SelectedRows() const;
  int SelectedCount() const;
  // Current catalogue indices of the selected rows, in the list's order; removed rows of a
  // comparison, which have none, are left out.
  std::vector<int32_t> SelectedEntries() const;
  // How many of the selected rows are removed ones: entries only the snapshot has.
  int SelectedRemovedCount() const;

  // Shows the changes of Comparison (none: ends showing one): "Change", the removed rows and
  // the change: filters. The rows are listed anew.
  void SetComparison(std::shared_ptr<const TComparison> Comparison);
  const TComparison* Comparison() const { return Compared.get(); }

public slots:
  // Fills the list for Ident (Count entries), or shows the search's rows of that ident; the
  // ident list's click ends here.
  void FillForIdent(quint32 Ident, qint32 Count);
  // Shows the rows for the search field and the "whole catalogue" check as they are now: the
  // chosen ident's rows, or the rows a search finds (in the chosen ident, or in every ident).
  void RefreshRows();
  void Chunk_ListView_ColumnClick(int Column);
  void ViewerChkChange_Cmd(QAction* Sender);

signals:
  // The list wants this many pixels beyond its chosen width (the "Ident" column while it
  // shows), so that the names keep their room.
  void ExtraWidthWanted(int Pixels);

public:
  // Shows Entry in the viewer by the three check marks.
  void ShowInViewer(const TChunkEntry& Entry);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateView(QWidget* Panes, const std::string& ThousandsSeparator);
  QWidget* CreateSearchBar(QWidget* Parent);
  void CreateGallery();
  void FillIdentRows();
  void ShowFound(std::vector<TChunkRow> Rows, std::vector<TChunkRow> Removed, TSortKey SortedBy);
  // The content filters' part of a search: the rows the other parts found are read.
  void StartContents(std::vector<TChunkRow> Rows, TSortKey SortedBy);
  void ShowMatches(std::vector<TContentHit> Hits, TSortKey SortedBy);
  void EndContents(const TContentStageEnd& End);
  void ShowContentProgress();
  // Esc: a content search stops and keeps its rows. False when none runs.
  bool StopContents();
  // Shows or hides one of the columns that only some rows have ("Match", "Change").
  void SetColumnShown(int Column, bool Shown);
  // Shows the first match of Row in the Hex and Text tabs and selects it.
  void ShowRowMatch(int Row);
  // Selects the rows of these catalogue entries that the list holds.
  void SelectEntries(const std::vector<int32_t>& Entries);
  void SetIdentColumnShown(bool Shown);
  // Gives "Filename" the list's spare width, unless the user has given it a width.
  void FitFilenameColumn();
  void OnSectionResized(int Column, int NewWidth);
  void CreateViewerItems(QMenu* ViewerMenu);
  void Chunk_ListView_SelectItem(const QItemSelection& Selected, const QItemSelection& Deselected);
  // The catalogue entry of Row, or nothing for a row that names none.
  const TChunkEntry* EntryOfRow(int Row) const;
  // Shows the entry of Row in the viewer and the preview pane, if the row names one.
  void ShowRowInViewer(int Row);
  // No text, no preview.
  void ClearViewer();
  // Probes the entry of Row if it never was and its data file is open; refreshes the row.
  void ProbeRow(int Row);
  void ShowSortIndicator();
  std::vector<std::pair<int, int>> SelectedRowRanges() const; // [first, last], merged, ordered

  TSession& Session;
  TBusyHost* Host;
  TChunkDumpActions* DumpActions = nullptr;
  TChunkRowsCopy* RowCopies = nullptr;
  TGallery* PictureGallery = nullptr;
  QToolButton* Gallery_Toggle = nullptr;
  QComboBox* Gallery_Size = nullptr;
  TFontSpec ChunkListViewFont; // as the settings hold it, colour included

  QWidget* ListPane = nullptr; // the search bar over the chunk list
  QLineEdit* Search_Edit = nullptr;
  QCheckBox* SearchAll_Check = nullptr; // the whole catalogue, not the chosen ident
  QLabel* Search_Error = nullptr;
  QLabel* Search_Progress = nullptr; // what a content search has read
  TChunkSearch* Search = nullptr;
  // The content search: its threads, its reads, and the parts it looks for.
  std::unique_ptr<TRdbFileBytes> ContentBytes;
  TContentStage* Contents = nullptr;
  QTimer* ContentTimer = nullptr;
  bool ContentsWanted = false;           // the name search running is a content query's
  std::vector<TContentPart> WantedParts; // its content parts
  std::vector<TContentPart> ShownParts;  // those of the rows listed
  bool EscStopped = false;               // Esc stopped a search: its release clears nothing
  bool ProbingRow = false;               // the catalogue changes for the probe of a row
  bool ResumeContents = false;           // the content search goes on after the change
  std::string ViewerBytes;               // the viewer's text before display, for the match
  std::string ThousandsSeparator;
  std::shared_ptr<const TComparison> Compared;
  uint32_t ChosenIdent = 0;
  int32_t ChosenCount = 0;
  bool IdentChosen = false;
  bool GallerySideChosen = false; // by the user, or by the settings: then it is stored
  size_t SearchReader = 0;     // the search, as a reader of the session's catalogue guard
  int FilenameWidth = 0;       // the user's width of "Filename"; 0: it takes the spare width
  bool FittingColumns = false; // the panel itself is sizing a column: no choice of the user

  QTreeView* Chunk_ListView = nullptr;
  TChunkListModel* ChunkListModel = nullptr; // its rows: catalogue indices of one ident
  QPlainTextEdit* Rich1 = nullptr;
  TPreviewPane* Preview = nullptr; // "Preview", "Hex" and Rich1 as "Text"

  QAction* EnableViewer1 = nullptr;
  QAction* PreserveTextFmt1 = nullptr;
  QAction* IncludeHeader1 = nullptr;
};
