/*
 * Turns stored keys into a complete settings struct and writes such a struct back. Reading
 * replaces missing values with defaults and clamps numbers to fixed limits, without knowing the
 * real screen; FitIntoScreen does the second step against an actual area. Writing updates a
 * document that may already hold values, and a few keys are written only under a condition. A key
 * that is skipped keeps whatever the document held before, so the outcome depends on both the
 * struct and the document.
 */
#include "app/WindowSettings.h"

#include "app/Gallery.h"
#include "session/Session.h"

#include <algorithm>

namespace {

constexpr char kWindowSection[] = "Window";
constexpr char kColumnWidthSection[] = "ColumnWidth";
constexpr char kDefaultChunkListFont[] = "Courier New,10";
constexpr int kMaxExtent = 32767;
constexpr char kFileNameOfferDeclinedKey[] = "FileNameOfferDeclined";
constexpr char kGallerySideKey[] = "GallerySide";
constexpr char kHashContentsKey[] = "HashContents";

// Sizes and positions read from the settings stay within what a screen can show.
int Clamped(int Value, int Low, int High) {
  // With limits 0 and 32767, -5 becomes 0 and 40000 becomes 32767. Low is applied last, so it wins
  // if the limits ever cross.
  return std::max(Low, std::min(Value, High));
}

} // namespace

TWindowSettings ReadWindowSettings(const TIniSnapshot& Ini, const TWindowDefaults& Defaults) {
  // An untouched struct supplies the fallback widths, so the designed values live only in the
  // header's initialisers.
  const TWindowSettings Designed;
  TWindowSettings S;
  S.SortKey = TSortKey::FromStored(Ini.ReadInteger(kGeneralSection, kSortMethodKey, 0));
  S.IdentListWidth = Clamped(
      Ini.ReadInteger(kGeneralSection, "IdentListWidth", Designed.IdentListWidth), 0, kMaxExtent);
  S.ChunkListWidth =
      Clamped(Ini.ReadInteger(kGeneralSection, "EntryListViewWidth", Designed.ChunkListWidth), 0,
              kMaxExtent);
  S.EnableViewer = Ini.ReadBool(kGeneralSection, "EnableViewer", true);
  S.PreserveTextFormatting = Ini.ReadBool(kGeneralSection, "PreserveTextFormatting", false);
  S.IncludeHeader = Ini.ReadBool(kGeneralSection, "IncludeHeader", false);
  S.ChunkListFont =
      StringToFont(Ini.ReadString(kGeneralSection, "ChunkListViewFont", kDefaultChunkListFont));
  S.RdbFolder = Ini.ReadString(kGeneralSection, kRdbFolderKey, "");
  S.FileNameOfferDeclined = Ini.ReadBool(kGeneralSection, kFileNameOfferDeclinedKey, false);
  // A side that is not listed in TGallery::kSides leaves GallerySide at 0, the same as never
  // chosen. The writer skips 0, so the stored value then stays in the document untouched.
  if (const int Side = Ini.ReadInteger(kGeneralSection, kGallerySideKey, 0);
      std::find(std::begin(TGallery::kSides), std::end(TGallery::kSides), Side) !=
      std::end(TGallery::kSides))
    S.GallerySide = Side;
  S.HashContents = Ini.ReadBool(kGeneralSection, kHashContentsKey, false);
  // The keys are the column numbers "0", "1" and so on, so reordering kChunkColumns would give
  // stored widths to different columns.
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    S.ColumnWidths[static_cast<size_t>(Column)] =
        Clamped(Ini.ReadInteger(kColumnWidthSection, std::to_string(Column),
                                kChunkColumns[static_cast<size_t>(Column)].Width),
                0, kMaxExtent);
  // The size must be read before the position, whose defaults are computed from the clamped size.
  // On a screen 1920 wide starting at 0, a width of 900 gives a default Left of 960 - 450 = 510.
  S.Width = Clamped(Ini.ReadInteger(kWindowSection, "Width", Defaults.Width), 1, kMaxExtent);
  S.Height = Clamped(Ini.ReadInteger(kWindowSection, "Height", Defaults.Height), 1, kMaxExtent);
  // A window without a stored place is centred on the screen.
  S.Left = Clamped(Ini.ReadInteger(kWindowSection, "Left",
                                   Defaults.ScreenLeft + Defaults.ScreenWidth / 2 - S.Width / 2),
                   -kMaxExtent, kMaxExtent);
  // Negative values are allowed here and for Left, because a screen above or to the left of the
  // primary one has negative coordinates.
  S.Top = Clamped(Ini.ReadInteger(kWindowSection, "Top",
                                  Defaults.ScreenTop + Defaults.ScreenHeight / 2 - S.Height / 2),
                  -kMaxExtent, kMaxExtent);
  S.State = Ini.ReadInteger(kWindowSection, "State", 0);
  // A state that names none of normal, minimised or maximised is taken as normal.
  if (S.State < 0 || S.State > 2)
    S.State = 0;
  return S;
}

void FitIntoScreen(TWindowSettings& S, const TScreenArea& Area) {
  // An area without extent cannot hold a window, and fitting into it would shrink the size to
  // nothing, so the placement is left alone.
  if (Area.Width <= 0 || Area.Height <= 0)
    return;
  // The size is cut first because the position limits depend on it; once it fits, the upper limit
  // cannot fall below the lower. In an area from 0 to 1920, a 900 wide window at 1500 moves to
  // 1020.
  S.Width = std::min(S.Width, Area.Width);
  S.Height = std::min(S.Height, Area.Height);
  S.Left = Clamped(S.Left, Area.Left, Area.Left + Area.Width - S.Width);
  S.Top = Clamped(S.Top, Area.Top, Area.Top + Area.Height - S.Height);
}

void WriteWindowSettings(TIniDocument& Ini, const TWindowSettings& S) {
  auto Bool = [](bool Value) { return std::string(Value ? "1" : "0"); };
  Ini.SetValue(kGeneralSection, kSortMethodKey, std::to_string(S.SortKey.Stored()));
  Ini.SetValue(kGeneralSection, "IdentListWidth", std::to_string(S.IdentListWidth));
  Ini.SetValue(kGeneralSection, "EntryListViewWidth", std::to_string(S.ChunkListWidth));
  Ini.SetValue(kGeneralSection, "EnableViewer", Bool(S.EnableViewer));
  Ini.SetValue(kGeneralSection, "PreserveTextFormatting", Bool(S.PreserveTextFormatting));
  Ini.SetValue(kGeneralSection, "IncludeHeader", Bool(S.IncludeHeader));
  Ini.SetValue(kGeneralSection, "ChunkListViewFont", FontToString(S.ChunkListFont, true));
  Ini.SetValue(kGeneralSection, kRdbFolderKey, S.RdbFolder);
  // Only once declined: a config.ini of a user who was never asked stays as it was.
  if (S.FileNameOfferDeclined)
    Ini.SetValue(kGeneralSection, kFileNameOfferDeclinedKey, "1");
  if (S.GallerySide != 0)
    Ini.SetValue(kGeneralSection, kGallerySideKey, std::to_string(S.GallerySide));
  // Once turned on, and off again after that: the config.ini of a user who never turned it on
  // stays as it was.
  if (S.HashContents || Ini.FindValue(kGeneralSection, kHashContentsKey))
    Ini.SetValue(kGeneralSection, kHashContentsKey, Bool(S.HashContents));
  for (int Column = 0; Column < kChunkColumnCount; ++Column)
    Ini.SetValue(kColumnWidthSection, std::to_string(Column),
                 std::to_string(S.ColumnWidths[static_cast<size_t>(Column)]));
  Ini.SetValue(kWindowSection, "State", std::to_string(S.State));
  // If a window is maximised before any placement was stored, only State is written, and the next
  // read takes size and position from the defaults.
  if (S.State != 2) {
    Ini.SetValue(kWindowSection, "Width", std::to_string(S.Width));
    Ini.SetValue(kWindowSection, "Height", std::to_string(S.Height));
    Ini.SetValue(kWindowSection, "Left", std::to_string(S.Left));
    Ini.SetValue(kWindowSection, "Top", std::to_string(S.Top));
  }
}
