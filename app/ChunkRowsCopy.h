#pragma once
// Copying the chunk list's selected rows as text: Ctrl+C (the rows as the list shows them,
// tab-separated) and the list's context menu, which adds "Copy name", "Copy IDENT:ID" and
// "Copy offset" to every item of the Dump menu. The menu takes the Dump menu's own items each
// time it opens, so an item added there shows here too.

#include "catalogue/ChunkEntry.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class QTreeView;
class TChunkPanel;
class TFileNameTable;
struct TSession;

// The rows of View's model (the chunk list's) as the list shows them: the shown columns in the
// header's order, a tab between cells, each row ended by "\n", no header row; the lines
// tolvane-cli prints (AppendChunkRowLine), so a control character of a name shows as its
// picture and a row stays one line.
QString ChunkRowsText(const QTreeView& View, const std::vector<int>& Rows);
// The file-name table's names of Entries, decoded from Windows-1252, one a line, control
// characters shown as in a row; entries without a name are left out.
QString ChunkNamesText(const TCatalogue& Catalogue, const TFileNameTable& Names,
                       const std::vector<int32_t>& Entries);
// "IDENT:ID" of each entry, as tolvane-cli takes it, one a line.
QString ChunkSelectorsText(const TCatalogue& Catalogue, const std::vector<int32_t>& Entries);
// The offset of each entry as the list and the dump names show it ("$0000F424"), one a line.
QString ChunkOffsetsText(const TCatalogue& Catalogue, const std::vector<int32_t>& Entries);

class TChunkRowsCopy : public QObject {
  Q_OBJECT
public:
  // The copy items work on Panel's selection; DumpMenu is the menu whose items the context
  // menu repeats.
  TChunkRowsCopy(TChunkPanel& Panel, TSession& Session, QMenu* DumpMenu);

  // The context menu as it would open now: the copy items, enabled by the selection, then the
  // Dump menu's items. The caller owns it.
  QMenu* MakeContextMenu(QWidget* Parent);

  void CopyRows_Click();
  void CopyName_Click();
  void CopyIdentId_Click();
  void CopyOffset_Click();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void ShowContextMenu(const QPoint& Position);
  // Every copy item enabled when a row is selected; "Copy name" only when a selected row has a
  // name (asked for only as the menu opens: a large selection costs a look-up per row).
  void UpdateItems(bool CheckNames);
  void SetClipboard(const QString& Text);
  QAction* NewItem(const char* Name, const char* Caption);

  TChunkPanel& Panel;
  TSession& Session;
  QMenu* DumpMenu;
  QAction* CopyRows1 = nullptr;
  QAction* CopyName1 = nullptr;
  QAction* CopyIdentId1 = nullptr;
  QAction* CopyOffset1 = nullptr;
};
