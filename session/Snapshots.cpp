/*
 * Copies a home folder's catalogue and the files beside it into dated folders, and lists, loads,
 * deletes and prunes those copies. Making one reads each source file whole, writes it through a
 * replaceable writer into a dot-named folder, adds the record last and only then renames the
 * folder. Reading goes the other way: the record is parsed first, and a snapshot is loaded only
 * when the stamp of its chunks.dat equals the one recorded. Names coming from callers pass one
 * check before they are joined to a path. No state is kept between calls, so the folders on disk
 * are the only truth.
 */
#include "session/Snapshots.h"

#include "catalogue/CatalogueSource.h"
#include "support/ContentHash.h"
#include "support/FolderRemoval.h"
#include "support/Platform.h"
#include "support/QeIni.h"
#include "support/Utf8Path.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr char kSnapshotSection[] = "Snapshot";
// The leading dot matters: ValidSnapshotName refuses such names, so a folder still being filled is
// never listed, loaded or deleted as a snapshot.
constexpr char kTemporaryPrefix[] = ".tmp-";
// Anything beside the catalogue larger than this is not a file of ours.
constexpr uint64_t kMaxCopiedFile = uint64_t{1} << 30;
constexpr size_t kMaxLabelLength = 64;

// Reason may be null when the caller does not want the text, as in the pruning. The constant false
// lets a bool function refuse in one return statement.
bool Refuse(std::string* Reason, const std::string& Why) {
  if (Reason)
    *Reason = Why;
  return false;
}

std::string SnapshotsFolder(const std::string& Home) {
  return Home + kSnapshotsFolderName + kPathDelimiter;
}

// A whole file, when it is there and of a sane size.
std::optional<std::vector<unsigned char>> ReadWhole(const std::string& Path) {
  TQeFile File;
  if (!OpenFileForRead(Path, File, fmOpenRead))
    return std::nullopt;
  const int64_t Size = File.Size();
  // A negative size counts as a failure, and the limit is checked before the buffer is allocated.
  // An empty file is no failure: it gives an empty vector, which callers can tell from nullopt.
  if (Size < 0 || static_cast<uint64_t>(Size) > kMaxCopiedFile)
    return std::nullopt;
  std::vector<unsigned char> Bytes(static_cast<size_t>(Size));
  // A short read gives nothing at all, so a truncated copy can't pass for the whole file.
  if (Size > 0 && ReadBlock(File, Size, Bytes.data()) != Size)
    return std::nullopt;
  return Bytes;
}

// The default TSnapshotWriter. The bytes go to a replacement file that takes its name only at the
// commit; a short write discards it first.
bool WriteToFolder(const TQeFolder& Folder, const std::string& Name,
                   std::span<const unsigned char> Bytes, std::string* Reason) {
  TQeFile File;
  if (Folder.CreateReplacement(Name, File) != TOpenResult::Opened)
    return Refuse(Reason, "could not create " + Name);
  if (File.WriteAt(0, Bytes.data(), Bytes.size()) != static_cast<int64_t>(Bytes.size())) {
    Folder.DiscardReplacement(File);
    return Refuse(Reason, "could not write " + Name + " (is the disk full?)");
  }
  if (!Folder.CommitReplacement(File, Name))
    return Refuse(Reason, "could not write " + Name);
  return true;
}

// An empty label passes, as it means none. The refused characters are those Windows bars from file
// names, since the label becomes part of the folder's name.
bool ValidLabel(const std::string& Label) {
  if (Label.size() > kMaxLabelLength || (!Label.empty() && Label.front() == '.'))
    return false;
  return std::none_of(Label.begin(), Label.end(), [](char C) {
    // Without the cast, bytes of 128 and up would be negative where char is signed and count as
    // control characters, so UTF-8 labels would be refused.
    const auto U = static_cast<unsigned char>(C);
    return U < 32 || U == 127 || std::string_view("/\\:*?\"<>|").find(C) != std::string_view::npos;
  });
}

// A name ListSnapshots could have given: one part of a path, not a temporary folder.
bool ValidSnapshotName(const std::string& Name) {
  // Only the first 64 bytes go through ValidLabel because its length limit is for labels, while a
  // name is longer: 19 for the time, a space and up to 64 of label make 84. The separator search
  // therefore covers the whole name. The dot test also keeps out "." and "..".
  return !Name.empty() && Name.front() != '.' && ValidLabel(Name.substr(0, kMaxLabelLength)) &&
         Name.find_first_of("/\\") == std::string::npos;
}

// The form for names has dots in the time, as a colon is refused by ValidSnapshotName and by
// Windows. The initial text stays when the time can't be converted.
std::string TimeText(std::time_t Now, bool ForName) {
  // One thread makes snapshots: localtime's shared result is safe enough here.
  const std::tm* Local = std::localtime(&Now);
  char Text[32] = "1970-01-01 00.00.00";
  if (Local)
    std::strftime(Text, sizeof Text, ForName ? "%Y-%m-%d %H.%M.%S" : "%Y-%m-%d %H:%M:%S", Local);
  return Text;
}

// Nothing is returned when the file can't be read, Kind is neither of the two words, or the
// catalogue stamp doesn't parse; ListSnapshots then shows the folder as damaged. The other keys
// are optional and fall back to empty.
std::optional<TSnapshotInfo> ReadInfo(const std::string& Folder, const std::string& Name) {
  std::string Text;
  if (!ReadIniFile(Folder + kSnapshotInfoName, Text))
    return std::nullopt;
  const TIniDocument Ini(std::move(Text));
  TSnapshotInfo Info;
  Info.Name = Name;
  const auto Kind = Ini.FindValue(kSnapshotSection, "Kind");
  if (!Kind || (*Kind != "automatic" && *Kind != "kept"))
    return std::nullopt;
  Info.Automatic = *Kind == "automatic";
  Info.Label = Ini.FindValue(kSnapshotSection, "Label").value_or("");
  Info.Created = Ini.FindValue(kSnapshotSection, "Created").value_or("");
  const std::string Made = Ini.FindValue(kSnapshotSection, "Made").value_or("");
  // A missing or malformed number leaves Made at 0, which sorts the snapshot before those with a
  // time.
  std::from_chars(Made.data(), Made.data() + Made.size(), Info.Made);
  Info.RdbFolder = Ini.FindValue(kSnapshotSection, "RdbFolder").value_or("");
  const auto Stamp = ParseCacheStamp(Ini.FindValue(kSnapshotSection, "Catalogue").value_or(""));
  if (!Stamp)
    return std::nullopt;
  Info.Entries = Stamp->Entries;
  return Info;
}

} // namespace

std::optional<std::string> SnapshotLabelProblem(const std::string& Label) {
  if (ValidLabel(Label))
    return std::nullopt;
  return "a label may not hold / \\ : * ? \" < > |, control characters or a leading dot, nor be "
         "longer than 64 characters";
}

std::optional<std::string> MakeSnapshot(const std::string& HomeFolder,
                                        const TSnapshotRequest& Request, std::string* Reason) {
  if (auto Problem = SnapshotLabelProblem(Request.Label)) {
    Refuse(Reason, *Problem);
    return std::nullopt;
  }
  // Read before any folder is made, so a refusal here leaves nothing behind. The stamp and the
  // copy both come from these same bytes, so they agree even if chunks.dat is replaced meanwhile.
  const auto Catalogue = ReadWhole(HomeFolder + kChunkCacheName);
  if (!Catalogue) {
    Refuse(Reason, "there is no catalogue (chunks.dat) to keep");
    return std::nullopt;
  }
  TQeFolder Home;
  TQeFolder Snapshots;
  if (!Home.Open(HomeFolder) ||
      Home.MakeSubfolder(kSnapshotsFolderName, Snapshots) != TOpenResult::Opened) {
    Refuse(Reason, "could not make the folder " + SnapshotsFolder(HomeFolder));
    return std::nullopt;
  }
  std::random_device Random;
  const std::string Temporary = kTemporaryPrefix + std::to_string(Random() % 1000000000u);
  TQeFolder Folder;
  if (Snapshots.MakeSubfolder(Temporary, Folder) != TOpenResult::Opened) {
    Refuse(Reason, "could not make a folder in " + SnapshotsFolder(HomeFolder));
    return std::nullopt;
  }
  const fs::path TemporaryPath = PathFromUtf8(SnapshotsFolder(HomeFolder) + Temporary);
  // From here on each failure must go through this, which removes the temporary folder. The folder
  // is closed first, since an open handle can block its removal on Windows.
  auto Fail = [&](const std::string& Why) {
    Folder.Close();
    RemoveFolderTree(TemporaryPath);
    Refuse(Reason, Why);
    return std::nullopt;
  };

  const std::time_t Now = Request.Now ? Request.Now : std::time(nullptr);
  // The division drops a partial entry at the end from both the count and the hash, though the
  // file is copied with it.
  const TCacheStamp Stamp{
      Catalogue->size() / kChunkEntrySize,
      ContentHash(Catalogue->data(), Catalogue->size() / kChunkEntrySize * kChunkEntrySize)};
  TIniDocument Info;
  Info.SetValue(kSnapshotSection, "Kind", Request.Automatic ? "automatic" : "kept");
  if (!Request.Label.empty())
    Info.SetValue(kSnapshotSection, "Label", Request.Label);
  Info.SetValue(kSnapshotSection, "Created", TimeText(Now, false));
  // A time given by the request has whole seconds only, so 5 becomes 5000000, and snapshots made
  // with the same one are ordered by name.
  const int64_t Made = Request.Now ? int64_t{Request.Now} * 1000000
                                   : std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
  Info.SetValue(kSnapshotSection, "Made", std::to_string(Made));
  Info.SetValue(kSnapshotSection, "Catalogue", CacheStampText(Stamp));
  if (!Request.RdbFolder.empty())
    Info.SetValue(kSnapshotSection, "RdbFolder", Request.RdbFolder);

  // The conditional yields a temporary, whose life the const reference extends to the end of the
  // function.
  const TSnapshotWriter& Write = Request.Writer ? Request.Writer : TSnapshotWriter(WriteToFolder);
  std::string Why;
  if (!Write(Folder, kChunkCacheName, *Catalogue, &Why))
    return Fail(Why);
  // These files are optional: an absent one is skipped, but one that is present and can't be read
  // fails the snapshot rather than being left out unnoticed.
  for (const char* Name : {kCatalogueSourceName, kChunkHashesName, kFileNameTableName}) {
    if (!PathExists(HomeFolder + Name))
      continue;
    const auto Bytes = ReadWhole(HomeFolder + Name);
    if (!Bytes)
      return Fail(std::string("could not read ") + Name);
    if (!Write(Folder, Name, *Bytes, &Why))
      return Fail(Why);
  }
  const std::string& Text = Info.Text();
  if (!Write(Folder, kSnapshotInfoName,
             std::span(reinterpret_cast<const unsigned char*>(Text.data()), Text.size()), &Why))
    return Fail(Why);
  // Closed before the rename, which an open handle can block on Windows.
  Folder.Close();

  // Whole now: it takes its name, one that no other snapshot has.
  const std::string Base = TimeText(Now, true) + (Request.Label.empty() ? "" : " " + Request.Label);
  // Tries the plain name, then " (2)" up to " (99)". The check comes before the rename because a
  // rename may replace an empty folder on POSIX systems.
  for (int Attempt = 1; Attempt < 100; ++Attempt) {
    const std::string Name = Attempt == 1 ? Base : Base + " (" + std::to_string(Attempt) + ")";
    if (Snapshots.HasEntry(Name))
      continue;
    std::error_code Error;
    fs::rename(TemporaryPath, PathFromUtf8(SnapshotsFolder(HomeFolder) + Name), Error);
    if (Error)
      return Fail("could not name the snapshot " + Name + ": " + Error.message());
    return Name;
  }
  return Fail("too many snapshots named " + Base);
}

// A missing Snapshots folder sets Error and gives an empty list. An error while stepping ends the
// loop with what was found so far.
std::vector<TSnapshotInfo> ListSnapshots(const std::string& HomeFolder) {
  std::vector<TSnapshotInfo> List;
  std::error_code Error;
  const std::string Root = SnapshotsFolder(HomeFolder);
  for (fs::directory_iterator It(PathFromUtf8(Root), Error), End; !Error && It != End;
       It.increment(Error)) {
    const std::string Name = Utf8FromPath(It->path().filename());
    if (!ValidSnapshotName(Name) || !It->is_directory())
      continue;
    if (auto Info = ReadInfo(Root + Name + kPathDelimiter, Name))
      List.push_back(std::move(*Info));
    else { // damaged: listed, so that it can be deleted
      // Automatic stays false, so pruning never picks a damaged snapshot, and Made stays 0, so it
      // sorts to the front.
      TSnapshotInfo Damaged;
      Damaged.Name = Name;
      List.push_back(std::move(Damaged));
    }
  }
  std::sort(List.begin(), List.end(), [](const TSnapshotInfo& A, const TSnapshotInfo& B) {
    return A.Made != B.Made ? A.Made < B.Made : A.Name < B.Name;
  });
  return List;
}

bool DeleteSnapshot(const std::string& HomeFolder, const std::string& Name, std::string* Reason) {
  if (!ValidSnapshotName(Name))
    return Refuse(Reason, "not a snapshot name: " + Name);
  const fs::path Path = PathFromUtf8(SnapshotsFolder(HomeFolder) + Name);
  std::error_code Error;
  // symlink_status doesn't follow links, so a link bearing a snapshot's name is refused instead of
  // its target being taken for the snapshot.
  if (!fs::is_directory(fs::symlink_status(Path, Error)))
    return Refuse(Reason, "no snapshot " + Name);
  if (const std::error_code Failure = RemoveFolderTree(Path))
    return Refuse(Reason, "could not delete " + Name + ": " + Failure.message());
  return true;
}

void PruneAutomaticSnapshots(const std::string& HomeFolder, size_t Keep) {
  // Temporary folders a killed run left behind; one younger than an hour may be another run's
  // snapshot in the making.
  std::error_code Error;
  const auto Now = fs::file_time_type::clock::now();
  for (fs::directory_iterator It(PathFromUtf8(SnapshotsFolder(HomeFolder)), Error), End;
       !Error && It != End; It.increment(Error)) {
    std::error_code Ignored;
    if (Utf8FromPath(It->path().filename()).rfind(kTemporaryPrefix, 0) == 0 &&
        It->is_directory(Ignored) && Now - It->last_write_time(Ignored) > std::chrono::hours(1))
      RemoveFolderTree(It->path());
  }

  std::vector<TSnapshotInfo> Automatic;
  for (TSnapshotInfo& Info : ListSnapshots(HomeFolder))
    if (Info.Automatic)
      Automatic.push_back(std::move(Info));
  // The list is oldest first, so the front goes: with 12 automatic snapshots and Keep 10, indexes
  // 0 and 1 are deleted. Adding Keep to i, rather than subtracting it from the size, avoids
  // unsigned wrap-around when there are fewer than Keep.
  for (size_t i = 0; i + Keep < Automatic.size(); ++i)
    DeleteSnapshot(HomeFolder, Automatic[i].Name, nullptr);
}

std::optional<std::string> SnapshotBeforeReplacing(const std::string& HomeFolder,
                                                   const std::string& RdbFolder) {
  if (!PathExists(HomeFolder + kChunkCacheName))
    return std::nullopt; // nothing is replaced
  TSnapshotRequest Request;
  Request.Automatic = true;
  Request.RdbFolder = RdbFolder;
  // The catalogue being replaced may come from another folder than the caller's, so its own record
  // wins; RdbFolder serves only when there is none.
  if (auto Recorded = LoadCatalogueSource(HomeFolder))
    Request.RdbFolder = Recorded->RdbFolder;
  std::string Why;
  // Pruning follows only a snapshot that was made, so a failure never costs an older one.
  if (!MakeSnapshot(HomeFolder, Request, &Why))
    return "No snapshot was kept of the old catalogue: " + Why;
  PruneAutomaticSnapshots(HomeFolder);
  return std::nullopt;
}

TArchiveCopy LoadArchiveCopy(const std::string& Folder) {
  TArchiveCopy Copy;
  Copy.Name = "current";
  if (auto Stamp = LoadChunkCache(Copy.Catalogue, Folder))
    Copy.Stamp = *Stamp;
  // Needs the stamp set just above, against which the hash file is loaded; the catalogue must
  // therefore come first.
  Copy.Hashes = LoadChunkHashes(Folder, Copy.Stamp, &Copy.HashesReason);
  if (PathExists(Folder + kFileNameTableName)) {
    LoadFileNameTable(Copy.Names, Folder);
    Copy.HasNames = true;
  }
  if (auto Source = LoadCatalogueSource(Folder))
    Copy.RdbFolder = Source->RdbFolder;
  return Copy;
}

std::optional<TArchiveCopy> LoadSnapshot(const std::string& HomeFolder, const std::string& Name,
                                         std::string* Reason) {
  if (!ValidSnapshotName(Name)) {
    Refuse(Reason, "not a snapshot name: " + Name);
    return std::nullopt;
  }
  const std::string Folder = SnapshotsFolder(HomeFolder) + Name + kPathDelimiter;
  if (!IsFolder(Folder)) {
    Refuse(Reason, "no snapshot " + Name);
    return std::nullopt;
  }
  const auto Info = ReadInfo(Folder, Name);
  if (!Info) {
    Refuse(Reason, "snapshot " + Name + " is damaged: its " + kSnapshotInfoName +
                       " is missing or unreadable");
    return std::nullopt;
  }
  std::string Text;
  // Read a second time because TSnapshotInfo keeps only the entry count of the stamp, and the
  // comparison below needs all of it.
  ReadIniFile(Folder + kSnapshotInfoName, Text);
  const auto Recorded = ParseCacheStamp(
      TIniDocument(std::move(Text)).FindValue(kSnapshotSection, "Catalogue").value_or(""));
  TArchiveCopy Copy = LoadArchiveCopy(Folder);
  // The file's presence is tested apart from the stamp: when nothing is loaded, Copy.Stamp keeps
  // its default value, which alone would not tell a missing file.
  if (!PathExists(Folder + kChunkCacheName) || !Recorded || Copy.Stamp != *Recorded) {
    Refuse(Reason, "snapshot " + Name +
                       " is damaged: its chunks.dat is missing or not the one "
                       "it was made with");
    return std::nullopt;
  }
  Copy.Name = Name;
  // The snapshot's own record takes precedence over the folder LoadArchiveCopy found in the copied
  // chunks.ini, which stays when the record names none.
  if (!Info->RdbFolder.empty())
    Copy.RdbFolder = Info->RdbFolder;
  return Copy;
}
