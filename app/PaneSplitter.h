#pragma once
// The window's three panes side by side: ident list, chunk list, viewer. The two lists keep
// the widths the user chose while they fit and the viewer takes the rest; a chunk list at its
// designed width shares the room beyond the designed layout with the viewer, so names gain
// from a larger window too. In a window too narrow for that the viewer gives way first, down
// to a width it stays usable at, then the chunk list, then the viewer the rest; both get their
// width back as the window grows. Dragging the first handle moves the chunk list with its
// width kept. The chosen widths, not the squeezed or shared ones, are what the settings store.

#include <QSplitter>

class TPaneSplitter : public QSplitter {
  Q_OBJECT
public:
  explicit TPaneSplitter(QWidget* Parent = nullptr);

  // ChunkChosen: the chunk list's width is the user's, not the designed one.
  void SetChosenWidths(int IdentWidth, int ChunkWidth, bool ChunkChosen = true);
  int ChosenIdentWidth() const { return IdentWidth; }
  int ChosenChunkWidth() const { return ChunkWidth; }
  // The viewer's width in the designed layout: the room beyond it is shared.
  void SetDesignedViewerWidth(int Width);
  // The chunk list wants this much more than its width (a column it shows for a while).
  void SetExtraChunkWidth(int Pixels);

  // The viewer gives way to the lists only down to this width, while they can give way.
  static constexpr int kUsableViewerWidth = 180;

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  void OnHandleMoved(int Position, int Handle);
  // Lays the panes out from the chosen widths and the room there is now.
  void ApplyWidths();

  int IdentWidth = 0;
  int ChunkWidth = 0;
  bool ChunkChosen = true;
  int DesignedViewer = 0;
  int ExtraChunk = 0;
};
