#pragma once
// A chunk's bytes as rows of offset, hex and text. Only the rows on screen are read and
// drawn, so a chunk of hundreds of megabytes opens as fast as a small one. Ctrl+G goes to an
// offset; bytes selected with the mouse (or Shift and the arrows) are copied as hex by Ctrl+C.

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Reads Count bytes at Offset into Out; how many it gave (fewer at the end or on a failure).
using THexByteSource = std::function<size_t(uint64_t Offset, unsigned char* Out, size_t Count)>;

class THexView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit THexView(QWidget* Parent = nullptr);

  // Shows Size bytes read through Source; nothing is read until rows are drawn.
  void SetSource(uint64_t Size, THexByteSource Source);
  void Clear();
  uint64_t Size() const { return ByteCount; }

  // Makes Offset's row the first on screen (as far as the end allows) and selects that byte.
  void GoToOffset(uint64_t Offset);
  // Bytes First to Last, both included (in any order), clamped to the chunk.
  void SetSelection(uint64_t First, uint64_t Last);
  std::optional<std::pair<uint64_t, uint64_t>> Selection() const;
  // The selected bytes as "48 65 6C"; empty without a selection or above kMaxCopyBytes.
  QString SelectedHex() const;
  static constexpr uint64_t kMaxCopyBytes = uint64_t{16} << 20;

  uint64_t FirstRow() const;
  // Bytes the last paint read: a screenful at most.
  uint64_t BytesReadByLastPaint() const { return LastPaintBytes; }

  // Asks for the offset of Ctrl+G; tests answer it themselves.
  std::function<QString(QWidget* Parent)> AskOffset;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

private:
  int LineHeight() const;
  int CharWidth() const;
  int VisibleRows() const;
  void UpdateScrollBars();
  // The byte under a point of the viewport, if any.
  std::optional<uint64_t> ByteAt(const QPoint& Point) const;
  void CopySelection();
  void AskAndGoToOffset();

  uint64_t ByteCount = 0;
  THexByteSource Source;
  std::optional<uint64_t> Anchor; // where the selection began
  uint64_t Cursor = 0;            // where it ends
  uint64_t LastPaintBytes = 0;
  std::vector<unsigned char> Screen; // the bytes of the rows last drawn
};
