/*
 * Asks for one of the given snapshots in a modal dialog and returns its name, or nothing when
 * there are none or the dialog is cancelled. Each row carries the snapshot's name as data beside
 * the four columns shown, so the answer does not depend on the displayed text or the row order.
 * The action button and a double click both accept the dialog, and the current row is then the
 * answer.
 */
#include "app/SnapshotChooser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kNameRole = Qt::UserRole;

QTreeWidgetItem* SnapshotItem(const TSnapshotInfo& Info) {
  auto* Item =
      new QTreeWidgetItem({QString::fromStdString(Info.Created), QString::fromStdString(Info.Label),
                           Info.Automatic ? QStringLiteral("automatic") : QStringLiteral("kept"),
                           QString::number(Info.Entries)});
  Item->setData(0, kNameRole, QString::fromStdString(Info.Name));
  Item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  return Item;
}

} // namespace

std::optional<std::string> ChooseSnapshot(QWidget* Parent,
                                          const std::vector<TSnapshotInfo>& Snapshots,
                                          const QString& Title, const QString& ActionText) {
  if (Snapshots.empty())
    return std::nullopt;
  QDialog Dialog(Parent);
  Dialog.setObjectName(QStringLiteral("SnapshotChooser"));
  Dialog.setWindowTitle(Title);
  auto* List = new QTreeWidget(&Dialog);
  List->setObjectName(QStringLiteral("SnapshotList"));
  List->setRootIsDecorated(false);
  List->setUniformRowHeights(true);
  List->setHeaderLabels({QStringLiteral("Created"), QStringLiteral("Label"), QStringLiteral("Kind"),
                         QStringLiteral("Entries")});
  // Added back to front, so the last snapshot given becomes the top row: A, B, C are listed as C,
  // B, A.
  std::for_each(Snapshots.rbegin(), Snapshots.rend(),
                [List](const TSnapshotInfo& Info) { List->addTopLevelItem(SnapshotItem(Info)); });
  List->headerItem()->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  List->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Needs the rows in place; the check for an empty list above guarantees there is a first one.
  // The dialog thus opens with the last snapshot given selected.
  List->setCurrentItem(List->topLevelItem(0));

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &Dialog);
  QPushButton* Choose = Buttons->addButton(ActionText, QDialogButtonBox::AcceptRole);
  Choose->setObjectName(QStringLiteral("ChooseSnapshotButton"));
  Choose->setDefault(true);
  QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  QObject::connect(List, &QTreeWidget::itemDoubleClicked, &Dialog, &QDialog::accept);
  // The button starts enabled, which fits the row selected above; from here on it follows whether
  // there is a current row.
  QObject::connect(List, &QTreeWidget::currentItemChanged, Choose,
                   [Choose](QTreeWidgetItem* Current) { Choose->setEnabled(Current != nullptr); });

  auto* Layout = new QVBoxLayout(&Dialog);
  Layout->addWidget(List);
  Layout->addWidget(Buttons);
  Dialog.resize(560, 320);

  // The row is checked as well, because a double click accepts the dialog without going through
  // the button.
  if (Dialog.exec() != QDialog::Accepted || !List->currentItem())
    return std::nullopt;
  // Copied out as a string here, since the dialog takes the list and its rows with it on return.
  return List->currentItem()->data(0, kNameRole).toString().toStdString();
}
