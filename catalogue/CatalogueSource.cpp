/*
 * Keeps a record of the RDB files a catalogue was built from and later judges by it whether the
 * catalogue still fits them. DescribeRdbFiles stamps the files with size and modification time,
 * SaveCatalogueSource writes the stamps as ini text and LoadCatalogueSource parses them back.
 * CheckCatalogue then stamps the files afresh and compares, without reading their contents.
 */
#include "catalogue/CatalogueSource.h"

#include "support/QeFile.h"
#include "support/QeIni.h"
#include "support/Utf8Path.h"

#include <charconv>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr char kSection[] = "Catalogue";
// Serves both as the file name in the RDB folder and as the ini key of its stamp; under another
// key, existing records would load without an index stamp.
constexpr char kIndexName[] = "le.idx";
constexpr char kCatalogueKey[] = "chunks.dat";

// Uses the error_code overloads, so a missing or unreadable file gives nothing instead of
// throwing.
std::optional<TFileStamp> StampOf(const std::string& Path) {
  std::error_code Error;
  const fs::path File = PathFromUtf8(Path);
  const uint64_t Size = fs::file_size(File, Error);
  if (Error)
    return std::nullopt;
  const auto Time = fs::last_write_time(File, Error);
  if (Error)
    return std::nullopt;
  return TFileStamp{Size, static_cast<int64_t>(Time.time_since_epoch().count())};
}

std::string StampText(const TFileStamp& Stamp) {
  return std::to_string(Stamp.Size) + "," + std::to_string(Stamp.Modified);
}

// Each number must fill its whole side of the comma: "1024,5" parses, while "1024x,5", "1024," and
// "1024,5 " give nothing.
std::optional<TFileStamp> ParseStamp(std::string_view Text) {
  const size_t Comma = Text.find(',');
  if (Comma == std::string_view::npos)
    return std::nullopt;
  TFileStamp Stamp;
  const char* End = Text.data() + Text.size();
  const auto Size = std::from_chars(Text.data(), Text.data() + Comma, Stamp.Size);
  const auto Time = std::from_chars(Text.data() + Comma + 1, End, Stamp.Modified);
  if (Size.ec != std::errc() || Size.ptr != Text.data() + Comma || Time.ec != std::errc() ||
      Time.ptr != End)
    return std::nullopt;
  return Stamp;
}
} // namespace

TCatalogueSource DescribeRdbFiles(const TRdbFileSet& Files, bool Complete) {
  TCatalogueSource Source;
  Source.RdbFolder = Files.RdbFolder;
  Source.Complete = Complete;
  // A file that cannot be stamped goes in as size 0, time 0 rather than being left out, so that a
  // position in DataFiles stays equal to the file number.
  for (size_t i = 0; i < Files.Count(); ++i)
    Source.DataFiles.push_back(StampOf(RdbFileName(Files.RdbFolder, i)).value_or(TFileStamp{}));
  // The name is appended directly, so RdbFolder must end in a separator. Catalogue stays empty
  // here; a caller that wants the record tied to one chunks.dat sets it before saving.
  Source.Index = StampOf(Files.RdbFolder + kIndexName);
  return Source;
}

std::optional<TCatalogueSource> LoadCatalogueSource(const std::string& HomeFolder) {
  std::string Text;
  if (!ReadIniFile(HomeFolder + kCatalogueSourceName, Text))
    return std::nullopt;
  const TIniDocument Ini(std::move(Text));
  TCatalogueSource Source;
  const auto Folder = Ini.FindValue(kSection, "RdbFolder");
  const auto Complete = Ini.FindValue(kSection, "Complete");
  const auto Count = Ini.FindValue(kSection, "DataFiles");
  size_t Files = 0;
  if (!Folder || !Complete || !Count ||
      std::from_chars(Count->data(), Count->data() + Count->size(), Files).ec != std::errc() ||
      Files > 255) // file numbers are one byte
    return std::nullopt;
  Source.RdbFolder = *Folder;
  // Any value other than "1" reads as an unfinished scan, which CheckCatalogue reports as stale.
  Source.Complete = *Complete == "1";
  for (size_t i = 0; i < Files; ++i) {
    const auto Stamp = Ini.FindValue(kSection, RdbFileName(i));
    const auto Parsed = Stamp ? ParseStamp(*Stamp) : std::nullopt;
    if (!Parsed)
      return std::nullopt;
    Source.DataFiles.push_back(*Parsed);
  }
  // A missing line is valid and means there was no le.idx, but a line that does not parse rejects
  // the whole record.
  if (const auto Index = Ini.FindValue(kSection, kIndexName)) {
    Source.Index = ParseStamp(*Index);
    if (!Source.Index)
      return std::nullopt;
  }
  if (const auto Catalogue = Ini.FindValue(kSection, kCatalogueKey)) {
    Source.Catalogue = ParseCacheStamp(*Catalogue);
    if (!Source.Catalogue)
      return std::nullopt;
  }
  return Source;
}

std::optional<TCatalogueSource> LoadCatalogueSource(const std::string& HomeFolder,
                                                    const std::optional<TCacheStamp>& Loaded) {
  std::optional<TCatalogueSource> Source = LoadCatalogueSource(HomeFolder);
  // Loaded may be empty: a record that names a chunks.dat is then dropped too, because a filled
  // optional never equals an empty one.
  if (Source && Source->Catalogue && Source->Catalogue != Loaded)
    return std::nullopt;
  return Source;
}

bool RemoveCatalogueSource(const std::string& HomeFolder, std::string* Reason) {
  std::error_code Error;
  const fs::path Record = PathFromUtf8(HomeFolder + kCatalogueSourceName);
  // fs::remove would also delete an empty folder of this name, so a folder is refused first.
  // symlink_status does not follow links, so a link to a folder is removed as a link. A record
  // that does not exist is no error to fs::remove and counts as success.
  if (fs::is_directory(fs::symlink_status(Record, Error)))
    Error = std::make_error_code(std::errc::is_a_directory);
  else
    fs::remove(Record, Error);
  if (Error && Reason)
    *Reason = Error.message();
  return !Error;
}

bool SaveCatalogueSource(const TCatalogueSource& Source, const std::string& HomeFolder,
                         std::string* Reason) {
  TIniDocument Ini;
  // The first refused value stops the rest. The text is completed before SaveFileAtomically is
  // called, so a refusal leaves the existing record as it was.
  bool Written = Ini.SetValue(kSection, "RdbFolder", Source.RdbFolder) &&
                 Ini.SetValue(kSection, "Complete", Source.Complete ? "1" : "0") &&
                 Ini.SetValue(kSection, "DataFiles", std::to_string(Source.DataFiles.size()));
  for (size_t i = 0; Written && i < Source.DataFiles.size(); ++i)
    Written = Ini.SetValue(kSection, RdbFileName(i), StampText(Source.DataFiles[i]));
  if (Written && Source.Index)
    Written = Ini.SetValue(kSection, kIndexName, StampText(*Source.Index));
  if (Written && Source.Catalogue)
    Written = Ini.SetValue(kSection, kCatalogueKey, CacheStampText(*Source.Catalogue));
  if (!Written) {
    if (Reason)
      *Reason = "the RDB folder's name cannot be written to " + std::string(kCatalogueSourceName);
    return false;
  }
  const std::string& Text = Ini.Text();
  return SaveFileAtomically(HomeFolder + kCatalogueSourceName, Text.data(), Text.size(), Reason);
}

// The checks that need only the record come first; the files are stamped once the folder matches
// and the scan is known to be complete.
TCatalogueState CheckCatalogue(const std::optional<TCatalogueSource>& Recorded,
                               const TRdbFileSet& Files) {
  if (!Recorded)
    return {};
  auto Stale = [](std::string Reason) { return TCatalogueState{TFreshness::Stale, Reason}; };
  if (Recorded->RdbFolder != Files.RdbFolder)
    return Stale("it was built from another RDB folder (" + Recorded->RdbFolder + ")");
  if (!Recorded->Complete)
    return Stale("its last scan was stopped before the end");
  const TCatalogueSource Now = DescribeRdbFiles(Files, true);
  // Equal counts are also what lets the loop below index both lists with the same i.
  if (Now.DataFiles.size() != Recorded->DataFiles.size())
    return Stale("the RDB folder holds " + std::to_string(Now.DataFiles.size()) +
                 " data files, it was built from " + std::to_string(Recorded->DataFiles.size()));
  for (size_t i = 0; i < Now.DataFiles.size(); ++i)
    if (Now.DataFiles[i] != Recorded->DataFiles[i])
      return Stale(RdbFileName(i) + " has changed since it was built");
  // Compares optionals, so an le.idx that appeared or vanished since the scan counts as a change,
  // while one absent both times matches.
  if (Now.Index != Recorded->Index)
    return Stale(std::string(kIndexName) + " has changed since it was built");
  return {TFreshness::Fresh, {}};
}

// Reason lands in the middle of a sentence here and in CatalogueStateLine, so it has to be a
// clause without a closing full stop.
std::string StaleCatalogueText(const TCatalogueState& State) {
  return "The catalogue is out of date: " + State.Reason +
         ". Run Scan RDB Index File (F5) or Scan RDB Files (F6).";
}

std::string CatalogueStateLine(const TCatalogueState& State) {
  switch (State.Freshness) {
  case TFreshness::Fresh:
    return "Catalogue: up to date";
  case TFreshness::Stale:
    return "Catalogue: out of date: " + State.Reason + "; run scan-index or scan-data";
  // Takes Unknown, the state CheckCatalogue returns when there is no record.
  default:
    return "Catalogue: unknown (no record of what it was built from)";
  }
}
