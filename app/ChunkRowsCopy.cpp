#include "app/ChunkRowsCopy.h"

#include "catalogue/ChunkList.h"
#include "app/ChunkListModel.h"
#include "app/ChunkPanel.h"
#include "support/PrintableText.h"
#include "support/QeFuncLib.h"
#include "session/Session.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <memory>

namespace {

// The catalogue entries of Entries that exist, in their order.
std::vector<const TChunkEntry*> EntriesOf(const TCatalogue& Catalogue,
                                          const std::vector<int32_t>& Entries) {
  std::vector<const TChunkEntry*> Found;
  Found.reserve(Entries.size());
  for (int32_t Index : Entries)
    if (Index >= 0 && static_cast<size_t>(Index) < Catalogue.ValidCount())
      Found.push_back(&Catalogue.ChunkEntries[static_cast<size_t>(Index)]);
  return Found;
}

QString Lines(const QStringList& Items) {
  return Items.join(QLatin1Char('\n'));
}

} // namespace

QString ChunkRowsText(const QTreeView& View, const std::vector<int>& Rows) {
  const auto* Model = qobject_cast<const TChunkListModel*>(View.model());
  if (Model == nullptr)
    return {};
  const QHeaderView* Header = View.header();
  std::vector<int> Columns; // the model's columns are the list's, numbered as kChunkColumns
  for (int Visual = 0; Visual < Header->count(); ++Visual) {
    const int Logical = Header->logicalIndex(Visual);
    if (!Header->isSectionHidden(Logical))
      Columns.push_back(Logical);
  }
  return QString::fromStdString(Model->RowLines(Rows, Columns));
}

QString ChunkNamesText(const TCatalogue& Catalogue, const TFileNameTable& Names,
                       const std::vector<int32_t>& Entries) {
  QStringList Found;
  for (const TChunkEntry* Entry : EntriesOf(Catalogue, Entries)) {
    const uint32_t Ident = Entry->Ident; // packed fields: copied, never bound
    const uint32_t Id = Entry->Id;
    const std::string_view Name = Names.LookupFileNameView(Ident, Id);
    if (!Name.empty())
      Found.push_back(QString::fromStdString(Utf8ForOutput(Name, TOutputKind::Field)));
  }
  return Lines(Found);
}

QString ChunkSelectorsText(const TCatalogue& Catalogue, const std::vector<int32_t>& Entries) {
  QStringList Found;
  for (const TChunkEntry* Entry : EntriesOf(Catalogue, Entries)) {
    const uint32_t Ident = Entry->Ident;
    const uint32_t Id = Entry->Id;
    Found.push_back(QStringLiteral("%1:%2").arg(Ident).arg(Id));
  }
  return Lines(Found);
}

QString ChunkOffsetsText(const TCatalogue& Catalogue, const std::vector<int32_t>& Entries) {
  QStringList Found;
  for (const TChunkEntry* Entry : EntriesOf(Catalogue, Entries)) {
    const uint32_t Offset = Entry->Offset;
    Found.push_back(QString::fromStdString("$" + IntToHex(Offset, 8)));
  }
  return Lines(Found);
}

TChunkRowsCopy::TChunkRowsCopy(TChunkPanel& ThePanel, TSession& TheSession, QMenu* TheDumpMenu)
    : QObject(&ThePanel), Panel(ThePanel), Session(TheSession), DumpMenu(TheDumpMenu) {
  setObjectName(QStringLiteral("ChunkRowsCopy"));
  QTreeView* View = Panel.View();
  // Items of the context menu only: they take no place in the menu bar.
  CopyRows1 = NewItem("CopyRows1", "&Copy Rows");
  CopyName1 = NewItem("CopyName1", "Copy &Name");
  CopyIdentId1 = NewItem("CopyIdentId1", "Copy &IDENT:ID");
  CopyOffset1 = NewItem("CopyOffset1", "Copy &Offset");
  // Ctrl+C belongs to the list: the hex view and the viewer copy their own selections.
  CopyRows1->setShortcut(QKeySequence::Copy);
  CopyRows1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  View->addAction(CopyRows1);

  connect(CopyRows1, &QAction::triggered, this, &TChunkRowsCopy::CopyRows_Click);
  connect(CopyName1, &QAction::triggered, this, &TChunkRowsCopy::CopyName_Click);
  connect(CopyIdentId1, &QAction::triggered, this, &TChunkRowsCopy::CopyIdentId_Click);
  connect(CopyOffset1, &QAction::triggered, this, &TChunkRowsCopy::CopyOffset_Click);

  View->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(View, &QWidget::customContextMenuRequested, this, &TChunkRowsCopy::ShowContextMenu);
  connect(View->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateItems(false); });
  // A reset empties the selection without a word.
  connect(&Panel.Model(), &QAbstractItemModel::modelReset, this, [this] { UpdateItems(false); });
  View->installEventFilter(this);
  UpdateItems(false);
}

QAction* TChunkRowsCopy::NewItem(const char* Name, const char* Caption) {
  auto* Item = new QAction(QString::fromLatin1(Caption), this);
  Item->setObjectName(QString::fromLatin1(Name));
  return Item;
}

void TChunkRowsCopy::UpdateItems(bool CheckNames) {
  const bool Any = Panel.SelectedCount() > 0;
  for (QAction* Item : {CopyRows1, CopyIdentId1, CopyOffset1})
    Item->setEnabled(Any);
  CopyName1->setEnabled(
      Any &&
      (!CheckNames ||
       !ChunkNamesText(Session.Catalogue, Session.FileNames, Panel.SelectedEntries()).isEmpty()));
}

QMenu* TChunkRowsCopy::MakeContextMenu(QWidget* Parent) {
  UpdateItems(true);
  auto* Menu = new QMenu(Parent);
  Menu->setObjectName(QStringLiteral("ChunkContextMenu"));
  Menu->addActions({CopyRows1, CopyName1, CopyIdentId1, CopyOffset1});
  Menu->addSeparator();
  // The Dump menu's own items, as it holds them now: busy mode and shortcuts come along.
  Menu->addActions(DumpMenu->actions());
  return Menu;
}

void TChunkRowsCopy::ShowContextMenu(const QPoint& Position) {
  QTreeView* View = Panel.View();
  const std::unique_ptr<QMenu> Menu(MakeContextMenu(View));
  // A list view gives the position in its viewport's coordinates.
  Menu->exec(View->viewport()->mapToGlobal(Position));
}

bool TChunkRowsCopy::eventFilter(QObject* Watched, QEvent* Event) {
  // Ctrl+C reaches the list as a key only when the item is disabled (nothing selected): the
  // list's own copy of the current cell would then copy a row that is not selected.
  if (Watched == Panel.View() && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
    if (CopyRows1->isEnabled())
      CopyRows1->trigger();
    return true;
  }
  return QObject::eventFilter(Watched, Event);
}

void TChunkRowsCopy::SetClipboard(const QString& Text) {
  if (!Text.isEmpty())
    QGuiApplication::clipboard()->setText(Text);
}

void TChunkRowsCopy::CopyRows_Click() {
  SetClipboard(ChunkRowsText(*Panel.View(), Panel.SelectedRows()));
}

void TChunkRowsCopy::CopyName_Click() {
  SetClipboard(ChunkNamesText(Session.Catalogue, Session.FileNames, Panel.SelectedEntries()));
}

void TChunkRowsCopy::CopyIdentId_Click() {
  SetClipboard(ChunkSelectorsText(Session.Catalogue, Panel.SelectedEntries()));
}

void TChunkRowsCopy::CopyOffset_Click() {
  SetClipboard(ChunkOffsetsText(Session.Catalogue, Panel.SelectedEntries()));
}
