#pragma once
// The window's three panes side by side: ident list, chunk list, viewer. The two lists keep
// the widths the user chose while they fit and the viewer takes the rest; in a window too
// narrow for that the viewer gives way first, then the chunk list, and both get their width
// back as the window grows. Dragging the first handle moves the chunk list with its width
// kept. The chosen widths, not the squeezed ones, are what the settings store.

#include <QSplitter>

class TPaneSplitter : public QSplitter {
  Q_OBJECT
public:
  explicit TPaneSplitter(QWidget* Parent = nullptr);

  void SetChosenWidths(int IdentWidth, int ChunkWidth);
  int ChosenIdentWidth() const { return IdentWidth; }
  int ChosenChunkWidth() const { return ChunkWidth; }

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  void OnHandleMoved(int Position, int Handle);
  // Lays the panes out from the chosen widths and the room there is now.
  void ApplyWidths();

  int IdentWidth = 0;
  int ChunkWidth = 0;
};
