#pragma once
// The chunk list and the text viewer at work: filling the list for the chosen ident, sorting
// by a header click, probing and showing a single selected row, the keys of the list, the
// three "&Viewer" items and the commands of the "Dump" menu. The core does the work; this is
// where the window's widgets meet it.

#include "ChunkEntry.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QItemSelection;
class QPlainTextEdit;
class QTreeView;
class TChunkListModel;
class TDesktopOpener;
class TFormTolvane;
struct TBusyHost;

// The list view as a report: header, several rows selectable, whole rows, no editing, the
// selection as visible without the focus as with it, rows of one height.
void SetupChunkListView(QTreeView* View);
// The viewer: plain text only, read-only, wrapped at its width, both scroll bars.
void SetupViewer(QPlainTextEdit* Viewer);

// The viewer's text (single bytes, already dotted by the core) as the viewer shows it: decoded
// as Windows-1252; with formatting preserved, a CR LF pair or a lone CR is one line break.
QString ViewerDisplayText(const std::string& Text);

class TChunkPanel : public QObject {
  Q_OBJECT
public:
  // Sets up the form's chunk list and viewer and attaches the handlers of the list, the
  // "Dump" menu and the "&Viewer" menu. Model is the list view's model.
  TChunkPanel(TFormTolvane& Form, TChunkListModel& Model);

  // The host the commands run their loops against; the form unless a test puts another.
  TBusyHost* Host;
  // Opens what "Dump Chunk and &Run" wrote.
  TDesktopOpener* Opener;

  // Rows selected in the list, in the list's order (top to bottom).
  std::vector<int> SelectedRows() const;
  int SelectedCount() const;
  // Catalogue indices of the selected rows, in the list's order.
  std::vector<int32_t> SelectedEntries() const;

public slots:
  // Fills the list for Ident (Count entries); the ident list's click ends here.
  void FillForIdent(quint32 Ident, qint32 Count);
  void Chunk_ListView_ColumnClick(int Column);
  void ViewerChkChange_Cmd(QAction* Sender);
  // Sender: the item that started it; DumpRawChunks1 dumps raw, anything else (or nullptr)
  // the content.
  void DumpChunks_Click(QAction* Sender);
  void DumpChunkAndRun_Click();
  void DumpAllChunks_Click();
  void ExtractSpecial1_Click();
  void ExtractSpecial2_Click();

public:
  // Shows Entry in the viewer by the three check marks.
  void ShowInViewer(const TChunkEntry& Entry);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Chunk_ListView_SelectItem(const QItemSelection& Selected, const QItemSelection& Deselected);
  // Probes the entry of Row if it never was and its data file is open; refreshes the row.
  void ProbeRow(int Row);
  void ShowSortIndicator();
  std::vector<std::pair<int, int>> SelectedRowRanges() const; // [first, last], merged, ordered

  TFormTolvane& Form;
  TChunkListModel& Model;
};
