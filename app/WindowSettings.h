#pragma once
// config.ini as the window keeps it: every key it reads and writes, in one place. Reading fills
// in what a missing key gives and keeps sizes within what a screen can show; the form applies
// the values to its widgets and collects them again on close (the chunk list's and viewer's
// through the chunk panel). A new setting is a field here, its key in both functions, and one
// line each where it is applied and collected (TFormTolvane::LoadSettings/SaveSettings, or
// TChunkPanel::ApplySettings/CollectSettings).

#include "catalogue/ChunkList.h"
#include "support/QeFont.h"
#include "support/QeIni.h"

#include <array>
#include <string>

struct TWindowSettings {
  TSortKey SortKey;
  int IdentListWidth = 210;
  int ChunkListWidth = 630;
  bool EnableViewer = true;
  bool PreserveTextFormatting = false;
  bool IncludeHeader = false;
  TFontSpec ChunkListFont;
  std::string RdbFolder; // as stored: an empty one names no folder
  // The offer to extract the file-name chunk after a scan was answered No: never asked again.
  bool FileNameOfferDeclined = false;
  // The gallery's thumbnail side (64, 128 or 256); 0: never chosen, and the key stays out.
  int GallerySide = 0;
  // "Hash Contents": a scan that completes is followed by the hash pass.
  bool HashContents = false;
  std::array<int, kChunkColumnCount> ColumnWidths{};
  int Width = 0;
  int Height = 0;
  int Left = 0;
  int Top = 0;
  int State = 0; // 0 normal, 1 minimised, 2 maximised
};

// The window's designed defaults for the keys whose default is not a constant.
struct TWindowDefaults {
  int Width = 0;
  int Height = 0;
  int ScreenLeft = 0; // the screen a new window is centred on
  int ScreenTop = 0;
  int ScreenWidth = 0;
  int ScreenHeight = 0;
};

TWindowSettings ReadWindowSettings(const TIniSnapshot& Ini, const TWindowDefaults& Defaults);

// The part of a screen a window may take (without the desktop's panels).
struct TScreenArea {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};
// Keeps the window's normal placement on Area: no larger than it, and moved in where it would
// stick out (a placement stored on another screen, or at another scale).
void FitIntoScreen(TWindowSettings& Settings, const TScreenArea& Area);
// Writes every key into Ini; a maximised window keeps the normal placement stored before.
void WriteWindowSettings(TIniDocument& Ini, const TWindowSettings& Settings);
