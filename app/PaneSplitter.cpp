#include "app/PaneSplitter.h"

#include <algorithm>

TPaneSplitter::TPaneSplitter(QWidget* Parent) : QSplitter(Qt::Horizontal, Parent) {
  // Only a drag by the user is a choice; the layout below never emits this.
  connect(this, &QSplitter::splitterMoved, this, &TPaneSplitter::OnHandleMoved);
}

void TPaneSplitter::SetChosenWidths(int TheIdentWidth, int TheChunkWidth, bool Chosen) {
  IdentWidth = std::max(0, TheIdentWidth);
  ChunkWidth = std::max(0, TheChunkWidth);
  ChunkChosen = Chosen;
  ApplyWidths();
}

void TPaneSplitter::SetDesignedViewerWidth(int Width) {
  DesignedViewer = std::max(0, Width);
  ApplyWidths();
}

void TPaneSplitter::SetExtraChunkWidth(int Pixels) {
  ExtraChunk = std::max(0, Pixels);
  ApplyWidths();
}

void TPaneSplitter::resizeEvent(QResizeEvent* Event) {
  QSplitter::resizeEvent(Event);
  ApplyWidths();
}

void TPaneSplitter::OnHandleMoved(int, int Handle) {
  const QList<int> Now = sizes();
  if (Now.size() != 3)
    return;
  if (Handle == 1) {
    IdentWidth = Now[0]; // the chunk list moves along, its width kept
  } else {
    ChunkWidth = std::max(0, Now[1] - ExtraChunk);
    ChunkChosen = true;
  }
  ApplyWidths();
}

void TPaneSplitter::ApplyWidths() {
  if (count() != 3)
    return;
  const int Room = std::max(0, width() - 2 * handleWidth());
  const int ViewerMinimum = std::max(1, widget(2)->minimumSizeHint().width());
  const int ChunkMinimum = std::max(1, widget(1)->minimumSizeHint().width());
  // The ident list gives way last, when the chunk list is down to its minimum.
  const int Ident = std::min(IdentWidth, std::max(0, Room - ViewerMinimum - ChunkMinimum));
  int Wanted = ChunkWidth + ExtraChunk;
  // A designed width takes half of the room beyond the designed layout.
  if (!ChunkChosen)
    Wanted += std::max(0, Room - Ident - Wanted - DesignedViewer) / 2;
  // The viewer keeps a usable width while the chunk list can give way, then gives way too.
  const int Usable = std::max(ViewerMinimum, kUsableViewerWidth);
  int Chunk = std::min(Wanted, std::max(ChunkMinimum, Room - Ident - Usable));
  Chunk = std::min(Chunk, std::max(0, Room - Ident - ViewerMinimum));
  setSizes({Ident, Chunk, std::max(0, Room - Ident - Chunk)});
}
