/*
 * Shows a run of bytes as rows of hex and text, asking a source function at each paint for just
 * the bytes on screen. The vertical scroll bar counts rows, not pixels, and its value is the one
 * record of the position. Anchor and Cursor are the two ends of the selection, in either order and
 * both included; the mouse, the keys and GoToOffset move them, and Selection puts them in order
 * for painting and copying.
 */
#include "app/HexView.h"

#include "preview/HexRows.h"
#include "support/QeDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kMargin = 4;
} // namespace

THexView::THexView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setObjectName(QStringLiteral("Hex_View"));
  QFont Font(QStringLiteral("Courier New"));
  Font.setStyleHint(QFont::TypeWriter);
  // Painting and ByteAt both place a column at its number times the width of "0", which is right
  // only in a font whose characters are all equally wide.
  Font.setFixedPitch(true);
  Font.setPixelSize(13);
  setFont(Font);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  AskOffset = [](QWidget* Owner) {
    return QInputDialog::getText(Owner, QStringLiteral("Go to Offset"),
                                 QStringLiteral("Offset (decimal, or hexadecimal after $ or 0x):"));
  };
  UpdateScrollBars();
}

void THexView::SetSource(uint64_t Size, THexByteSource NewSource) {
  ByteCount = Size;
  Source = std::move(NewSource);
  // Both ends are offsets into the former bytes and may lie past the new end, and the rest of the
  // code counts on them being below ByteCount.
  Anchor.reset();
  Cursor = 0;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

void THexView::Clear() {
  SetSource(0, {});
}

int THexView::LineHeight() const {
  return fontMetrics().height();
}

// At least 1, because ByteAt divides by it.
int THexView::CharWidth() const {
  return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

// Counts whole rows only: a viewport 400 high with lines of 15 gives (400 - 4) / 15 = 26.
// paintEvent adds one for the row cut off at the bottom.
int THexView::VisibleRows() const {
  return std::max(1, (viewport()->height() - kMargin) / LineHeight());
}

uint64_t THexView::FirstRow() const {
  return static_cast<uint64_t>(verticalScrollBar()->value());
}

void THexView::UpdateScrollBars() {
  // Chunks stay below 4 GiB, so their rows (at most 2^28) fit the scroll bar's int.
  const auto Rows = static_cast<int>(HexRowCount(ByteCount));
  // The largest value puts the last row at the bottom of the view: 1000 bytes make 63 rows, and
  // with 26 visible the range is 0 to 37.
  verticalScrollBar()->setRange(0, std::max(0, Rows - VisibleRows()));
  verticalScrollBar()->setPageStep(VisibleRows());
  verticalScrollBar()->setSingleStep(1);
  const int Width = 2 * kMargin + kHexRowLength * CharWidth();
  horizontalScrollBar()->setRange(0, std::max(0, Width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void THexView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

void THexView::paintEvent(QPaintEvent*) {
  QPainter Painter(viewport());
  Painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  LastPaintBytes = 0;
  if (ByteCount == 0 || !Source)
    return;
  const uint64_t First = FirstRow();
  // The inner min keeps the unsigned subtraction from wrapping when First lies past the end. For
  // 1000 bytes with First at 37, 63 - 37 = 26 rows remain, and the bytes wanted are 1000 - 592 =
  // 408 instead of 26 * 16 = 416.
  const uint64_t Rows =
      std::min<uint64_t>(static_cast<uint64_t>(VisibleRows()) + 1,
                         HexRowCount(ByteCount) - std::min(First, HexRowCount(ByteCount)));
  const uint64_t Start = First * kHexBytesPerRow;
  const uint64_t Wanted = std::min(Rows * kHexBytesPerRow, ByteCount - std::min(Start, ByteCount));
  Screen.resize(static_cast<size_t>(Wanted));
  const size_t Got = Wanted > 0 ? Source(Start, Screen.data(), Screen.size()) : 0;
  // The source may give fewer bytes than asked for; the rows then end where its bytes do.
  Screen.resize(std::min(Got, Screen.size()));
  LastPaintBytes = Screen.size();

  const int Line = LineHeight();
  const int Char = CharWidth();
  const int Left = kMargin - horizontalScrollBar()->value();
  const auto Selected = Selection();
  const QColor Highlight = palette().color(QPalette::Highlight);
  const QColor Text = palette().color(QPalette::Text);
  // Selected bytes in the selection's own text colour: the viewer's dark text would not read
  // on a dark desktop's highlight.
  const QColor SelectedText = palette().color(QPalette::HighlightedText);
  const int Baseline = fontMetrics().ascent();
  for (size_t From = 0; From < Screen.size(); From += kHexBytesPerRow) {
    const size_t Count = std::min<size_t>(kHexBytesPerRow, Screen.size() - From);
    const int Top = kMargin + static_cast<int>(From / kHexBytesPerRow) * Line;
    const uint64_t RowOffset = Start + From;
    const QString Row = QString::fromLatin1(
        HexRowText(RowOffset, std::span<const unsigned char>(Screen.data() + From, Count)));
    Painter.setPen(Text);
    Painter.drawText(Left, Top + Baseline, Row);
    if (!Selected)
      continue;
    Painter.setPen(SelectedText);
    for (size_t i = 0; i < Count; ++i) {
      const uint64_t Byte = RowOffset + i;
      if (Byte < Selected->first || Byte > Selected->second)
        continue;
      const int Index = static_cast<int>(i);
      // A selected byte is painted over twice, as its two hex digits and as its one character in
      // the text column, each cut from the row text already drawn.
      for (auto [Column, Width] : {std::pair{HexColumnOf(Index), 2}, {TextColumnOf(Index), 1}}) {
        Painter.fillRect(Left + Column * Char, Top, Width * Char, Line, Highlight);
        Painter.drawText(Left + Column * Char, Top + Baseline, Row.mid(Column, Width));
      }
    }
  }
}

// Gives nothing for a point in the gaps between the columns. A point above the first row counts as
// in that row.
std::optional<uint64_t> THexView::ByteAt(const QPoint& Point) const {
  if (ByteCount == 0)
    return std::nullopt;
  const int Char = CharWidth();
  const int Column = (Point.x() - kMargin + horizontalScrollBar()->value()) / Char;
  const int Line = std::max(0, (Point.y() - kMargin) / LineHeight());
  int Index = -1;
  if (Column >= kTextColumn && Column < kTextColumn + static_cast<int>(kHexBytesPerRow))
    Index = Column - kTextColumn;
  else
    for (int i = 0; i < static_cast<int>(kHexBytesPerRow); ++i)
      if (Column >= HexColumnOf(i) && Column <= HexColumnOf(i) + 1)
        Index = i;
  if (Index < 0)
    return std::nullopt;
  const uint64_t Byte =
      (FirstRow() + static_cast<uint64_t>(Line)) * kHexBytesPerRow + static_cast<uint64_t>(Index);
  // A point past the end counts as the last byte: with 20 bytes, a click on row 1, byte 10 gives
  // 26 and comes back as 19.
  return std::min(Byte, ByteCount - 1);
}

void THexView::mousePressEvent(QMouseEvent* Event) {
  const auto Byte = ByteAt(Event->position().toPoint());
  if (!Byte)
    return;
  // Shift keeps the old anchor and so extends the selection; a plain click, or one with no anchor
  // yet, starts a new one.
  if (!(Event->modifiers() & Qt::ShiftModifier) || !Anchor)
    Anchor = *Byte;
  Cursor = *Byte;
  viewport()->update();
}

void THexView::mouseMoveEvent(QMouseEvent* Event) {
  if (!(Event->buttons() & Qt::LeftButton) || !Anchor)
    return;
  if (const auto Byte = ByteAt(Event->position().toPoint())) {
    Cursor = *Byte;
    viewport()->update();
  }
}

void THexView::keyPressEvent(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Copy)) {
    CopySelection();
    return;
  }
  if (Event->key() == Qt::Key_G && (Event->modifiers() & Qt::ControlModifier)) {
    AskAndGoToOffset();
    return;
  }
  if ((Event->modifiers() & Qt::ShiftModifier) && ByteCount > 0 &&
      (Event->key() == Qt::Key_Left || Event->key() == Qt::Key_Right)) {
    // The anchor is set before the cursor moves, so the byte the cursor stood on is part of the
    // selection: from 5, Shift+Right selects 5 to 6.
    if (!Anchor)
      Anchor = Cursor;
    if (Event->key() == Qt::Key_Left && Cursor > 0)
      --Cursor;
    if (Event->key() == Qt::Key_Right && Cursor + 1 < ByteCount)
      ++Cursor;
    viewport()->update();
    return;
  }
  QAbstractScrollArea::keyPressEvent(Event);
}

void THexView::AskAndGoToOffset() {
  if (ByteCount == 0)
    return;
  const QString Answer = AskOffset(this);
  // A cancelled dialog gives an empty text as well, and neither is worth a warning.
  if (Answer.isEmpty())
    return;
  const auto Offset = ParseOffset(Answer.toStdString());
  if (!Offset) {
    ShowMessageBox("\"" + Answer.toStdString() + "\" is no offset.", "Go to Offset",
                   kMbIconWarning | kMbOk);
    return;
  }
  GoToOffset(*Offset);
}

void THexView::GoToOffset(uint64_t Offset) {
  if (ByteCount == 0)
    return;
  // An offset past the end goes to the last byte. The scroll bar limits its own value too, so near
  // the end the row shows further down instead of at the top.
  Offset = std::min(Offset, ByteCount - 1);
  verticalScrollBar()->setValue(static_cast<int>(Offset / kHexBytesPerRow));
  SetSelection(Offset, Offset);
}

void THexView::SetSelection(uint64_t First, uint64_t Last) {
  if (ByteCount == 0)
    return;
  Anchor = std::min(First, ByteCount - 1);
  Cursor = std::min(Last, ByteCount - 1);
  viewport()->update();
}

std::optional<std::pair<uint64_t, uint64_t>> THexView::Selection() const {
  if (!Anchor)
    return std::nullopt;
  return std::pair(std::min(*Anchor, Cursor), std::max(*Anchor, Cursor));
}

// Empty when nothing is selected, when there is no source, or when the selection exceeds
// kMaxCopyBytes, so the caller cannot tell these apart.
QString THexView::SelectedHex() const {
  const auto Selected = Selection();
  if (!Selected || !Source)
    return {};
  const uint64_t Count = Selected->second - Selected->first + 1;
  if (Count > kMaxCopyBytes)
    return {};
  std::vector<unsigned char> Bytes(static_cast<size_t>(Count));
  Bytes.resize(Source(Selected->first, Bytes.data(), Bytes.size()));
  return QString::fromLatin1(HexBytesText(Bytes));
}

void THexView::CopySelection() {
  const auto Selected = Selection();
  if (!Selected)
    return;
  // Checked here as well, because the empty text SelectedHex gives for too large a selection would
  // replace what the clipboard holds.
  if (Selected->second - Selected->first + 1 > kMaxCopyBytes) {
    ShowMessageBox("Select at most 16 MB to copy as hex.", "Copy", kMbIconWarning | kMbOk);
    return;
  }
  QApplication::clipboard()->setText(SelectedHex());
}
