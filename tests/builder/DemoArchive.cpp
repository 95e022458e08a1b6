/*
 * Builds the demo archive in memory and writes it out as an installation the program can open.
 * WriteDemoInstallation checks both target folders before it writes any file, has MakeDemoArchive
 * generate the chunks, then writes the data files, the stamp and the files of the home folder.
 * While chunks are added, TDemoWriter gathers their names in Demo.FileNames, so the name table can
 * be filled in only after the last chunk. One seeded generator runs through the whole build, so
 * the generated bytes depend on the order of the calls.
 */
#include "tests/builder/DemoArchive.h"

#include "support/QeIni.h"
#include "tests/builder/SeededRandom.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Format must hold exactly one unsigned conversion: "terrain_%04u.dds" with 12 gives
// "terrain_0012.dds". A result longer than 95 characters is cut to fit the buffer.
std::string Numbered(const char* Format, uint32_t Number) {
  char Text[96];
  std::snprintf(Text, sizeof Text, Format, Number);
  return Text;
}

// Collects chunks and their names for the table of chunk 1000010:1.
class TDemoWriter {
public:
  explicit TDemoWriter(TDemoArchive& Target) : Demo(Target) {}

  // An empty Name leaves the chunk out of the name table. In file 2 Length is rounded up while
  // Size stays unset: a DataSize() of 100 gives Length 112, so 12 bytes of slack precede the next
  // header. That Length is fixed here, so a file 2 payload must not change size afterwards. The
  // returned reference lasts only until the next Add.
  TBuiltChunk& Add(uint8_t File, uint32_t Ident, uint32_t Id, TBytes Payload,
                   bool EmbeddedHeader = false, const std::string& Name = "") {
    if (!Name.empty())
      GroupOf(Ident).Entries.emplace_back(Id, Name);
    TBuiltChunk& Chunk = Demo.Archive.AddChunk(File, Ident, Id, std::move(Payload), EmbeddedHeader);
    // Read from Chunk.Payload, because the Payload parameter has already been moved from.
    if (EmbeddedHeader)
      Chunk.EmbeddedWord = static_cast<uint32_t>(Chunk.Payload.size());
    // The third data file keeps its chunks on 16-byte boundaries, as allocation slack does.
    if (File == 2)
      Chunk.Length = (Chunk.DataSize() + 15) / 16 * 16;
    return Chunk;
  }

private:
  // Finds the group by linear search or appends an empty one, so groups stand in order of first
  // named chunk and no ident appears twice. Appending may move the groups, so the reference is for
  // immediate use only.
  TNameGroup& GroupOf(uint32_t Ident) {
    for (auto& Group : Demo.FileNames)
      if (Group.Ident == Ident)
        return Group;
    return Demo.FileNames.emplace_back(Ident, std::vector<TNameEntry>{});
  }
  TDemoArchive& Demo;
};

// Kind picks one of three openings a text test has to recognise: 0 an XML declaration, 1 a bare
// element without one, anything else a UTF-8 byte order mark before the declaration. Id is worked
// into the text so that chunks of one kind differ.
TBytes XmlText(uint32_t Id, int Kind) {
  std::string Text;
  if (Kind == 0)
    Text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Item id=\"" + std::to_string(Id) +
           "\">\r\n  <Name>Item " + std::to_string(Id) + "</Name>\r\n  <Weight>" +
           std::to_string(Id % 17) + "</Weight>\r\n</Item>\r\n";
  else if (Kind == 1)
    Text = "<Material name=\"stone_" + std::to_string(Id) +
           "\">\r\n  <Shader>bump</Shader>\r\n  <Gloss>0." + std::to_string(Id % 10) +
           "</Gloss>\r\n</Material>\r\n";
  else
    Text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Dialog id=\"" + std::to_string(Id) +
           "\">\r\n  <Line>Hyborian greetings, traveller " + std::to_string(Id) +
           ".</Line>\r\n</Dialog>\r\n";
  return Bytes(Text);
}

TBytes BinaryXml(TSeededRandom& Random) {
  TBytes Out = Bytes("LMXB");
  AppendU32LE(Out, 3); // version word, skipped with the tag
  AppendBytes(Out, Random.Fill(40 + Random.Below(400)));
  return Out;
}

TBytes ResourceHeader(uint32_t Id, TSeededRandom& Random) {
  TBytes Out = Bytes("RDBH");
  AppendU32LE(Out, Id);
  AppendU32LE(Out, 1 + Random.Below(8));
  AppendBytes(Out, Random.Fill(24 + Random.Below(100)));
  return Out;
}

// Data no test recognises: it must not start like any known kind.
TBytes Unrecognised(TSeededRandom& Random) {
  TBytes Out;
  // Stored low byte first, so the smallest value gives 01 00 02 00: control bytes and zeros where
  // the known kinds have letters, "<" or a signature. The random bytes follow only after this
  // word.
  AppendU32LE(Out, 0x00020001 + Random.Below(16));
  AppendBytes(Out, Random.Fill(16 + Random.Below(600)));
  return Out;
}

} // namespace

// Chunks lie in their data file in the order of the Add calls. Inserting or moving a call that
// draws from Random changes the content of every generated chunk after it.
TDemoArchive MakeDemoArchive(const TPayloadSource& Payload) {
  TDemoArchive Demo;
  TDemoWriter Writer(Demo);
  // The fixed seed makes two runs produce the same bytes.
  TSeededRandom Random(20110605);

  const TBytes Png = Payload(kPayloadPng);
  const TBytes Jfif = Payload(kPayloadJfif);
  const TBytes Exif = Payload(kPayloadExif);
  const TBytes SmallJpeg = Payload(kPayloadSmallJpeg);
  const TBytes Ogg = Payload(kPayloadOgg);
  const TBytes Dxt1 = Payload(kPayloadDxt1);
  const TBytes Dxt5 = Payload(kPayloadDxt5);
  const TBytes Ati1 = Payload(kPayloadAti1);

  Demo.IdentNames = {{kDemoIdentFileNames, "Filenames"},
                     {kDemoIdentTextures, "Textures"},
                     {kDemoIdentDdsFiles, "DDS Files"},
                     {kDemoIdentSounds, "Sounds"},
                     {kDemoIdentVoices, "Voice Over"},
                     {kDemoIdentGuiImages, "GUI Images"},
                     {kDemoIdentPhotos, "Photos"},
                     {kDemoIdentXml, "XML Data"},
                     {kDemoIdentBinaryXml, "Binary XML"},
                     {kDemoIdentRdbHeaders, "Resource Headers"},
                     {kDemoIdentScripts, "Scripts and Misc"},
                     {kDemoIdentLoadScreens, "Loading Screens"}};

  // File 0: the file-name table first (its bytes follow below), then textures and images.
  const size_t TableChunk = Demo.Archive.Chunks().size();
  // Added empty to hold the first place in file 0. It is remembered by index because later Adds
  // may move the chunk list and leave a reference dangling. It gets no name, so the table has no
  // group for its own ident.
  Writer.Add(0, kDemoIdentFileNames, 1, {}, true);
  // Id % 3 picks the format, and the other remainders mix in variations: Id 12 is a DXT1 texture
  // with a 16-byte gap, Id 5 a MIXD one with an 8-byte gap, Id 7 has an embedded header, and Id 13
  // has no name.
  for (uint32_t Id = 1; Id <= 150; ++Id) {
    const int Kind = static_cast<int>(Id % 3);
    TBytes Texture = Kind == 0   ? FctxFromDds(Dxt1, "", Id % 4 == 0 ? 16 : 0)
                     : Kind == 1 ? FctxFromDds(Dxt5)
                                 : FctxFromDds(Ati1, "MIXD", Id % 5 == 0 ? 8 : 0);
    const char* Format = Kind == 0   ? "terrain_%04u.dds"
                         : Kind == 1 ? "sky_%04u.dds"
                                     : "mask_%04u.dds";
    Writer.Add(0, kDemoIdentTextures, 5000 + Id, std::move(Texture), Id % 7 == 0,
               Id % 10 == 3 ? "" : Numbered(Format, Id));
  }
  for (uint32_t Id = 1; Id <= 20; ++Id)
    Writer.Add(0, kDemoIdentDdsFiles, Id, Id % 2 ? Dxt1 : Dxt5, Id % 6 == 0,
               Numbered("icon_%03u.dds", Id));
  for (uint32_t Id = 1; Id <= 80; ++Id)
    Writer.Add(0, kDemoIdentGuiImages, 300 + Id, Png, Id % 9 == 0, Numbered("button_%03u.png", Id));
  for (uint32_t Id = 1; Id <= 30; ++Id)
    Writer.Add(0, kDemoIdentPhotos, 40 + Id, Id % 2 ? Jfif : Exif, Id % 8 == 0,
               Numbered("postcard_%02u.jpg", Id));
  for (uint32_t Id = 1; Id <= 6; ++Id) {
    // several JPEG images one after the other
    TBytes Screens;
    // Gives two to four images: Id 2 makes 2 + 2 = 4, in the order Jfif, Exif, SmallJpeg, Jfif.
    for (uint32_t Image = 0; Image < 2 + Id % 3; ++Image)
      AppendBytes(Screens, Image % 3 == 0 ? Jfif : Image % 3 == 1 ? Exif : SmallJpeg);
    Writer.Add(0, kDemoIdentLoadScreens, Id, std::move(Screens), false,
               Numbered("loadscreen_%02u.jpg", Id));
  }

  // File 1: audio, with an end mark and slack behind it.
  for (uint32_t Id = 1; Id <= 60; ++Id)
    Writer.Add(1, kDemoIdentSounds, 700 + Id, Ogg, Id % 4 == 0, Numbered("ambience_%02u.ogg", Id));
  for (uint32_t Id = 1; Id <= 40; ++Id)
    Writer.Add(1, kDemoIdentVoices, 900 + Id, LipWrapped(Random.Fill(20 + Id * 3), Ogg),
               Id % 5 == 0, Numbered("vo_conan_%03u.lip", Id));
  Demo.Archive.AddEndMark(1);
  Demo.Archive.AddRawBytes(1, Bytes("slack after the end mark"));

  // File 2: text, the game's own formats and data nothing recognises.
  for (uint32_t Id = 1; Id <= 100; ++Id)
    Writer.Add(2, kDemoIdentXml, Id,
               XmlText(Id, Id <= 50   ? 0
                           : Id <= 80 ? 1
                                      : 2),
               Id % 11 == 0, Id % 3 == 0 ? "" : Numbered("item_%03u.xml", Id));
  for (uint32_t Id = 1; Id <= 100; ++Id)
    Writer.Add(2, kDemoIdentBinaryXml, 2000 + Id, BinaryXml(Random), Id % 6 == 0,
               Numbered("ui_layout_%03u.bxml", Id));
  for (uint32_t Id = 1; Id <= 25; ++Id)
    Writer.Add(2, kDemoIdentRdbHeaders, Id, ResourceHeader(Id, Random), false);
  // The index below is taken modulo 6, so it must change along with the number of formats. Id 16
  // gives 16 / 3 = 5 and the name "README016", which has no extension; Id 19 gives 6 % 6 = 0 and
  // "script_019.lua".
  const char* const Kinds[] = {"script_%03u.lua", "shader_%03u.fx",   "model_%03u.nif",
                               "frame_%03u.tga",  "music_%03u.ogg2x", "README%03u"};
  for (uint32_t Id = 1; Id <= 300; ++Id) {
    // two in three have a name, and so an extension; the rest fall back on "dat"
    std::string Name = Id % 3 == 0 ? "" : Numbered(Kinds[(Id / 3) % 6], Id);
    Writer.Add(2, kDemoIdentScripts, 10000 + Id, Unrecognised(Random), Id % 10 == 0, Name);
  }
  for (uint32_t Id = 1; Id <= 12; ++Id)
    Writer.Add(Id % 3 == 0 ? 1 : 2, kDemoIdentUnnamed, Id,
               Id % 2 ? Unrecognised(Random) : XmlText(Id, 1));

  // The table of names itself, filled in now that every name is known. It carries an
  // embedded header: exported byte for byte, that header becomes the table's 12 leading bytes.
  TBuiltChunk& Table = Demo.Archive.Chunks()[TableChunk];
  // The first 12 bytes of the built table are dropped from the payload, since the embedded header
  // is written in their place. For a table of 5000 bytes, EmbeddedWord and the payload size are
  // both 4988 and DataSize() is 5000 again. Add set EmbeddedWord to 0 for the empty payload, so it
  // has to be set anew.
  TBytes TableBytes = FileNameTableBytes(Demo.FileNames);
  Table.EmbeddedWord = static_cast<uint32_t>(TableBytes.size() - kEmbeddedHeaderSize);
  Table.Payload.assign(TableBytes.begin() + kEmbeddedHeaderSize, TableBytes.end());

  // Index records the index scan must skip.
  Demo.Archive.AddIndexRecord({kDemoIdentSounds, 999, 1, 0, 4096});        // Offset 0
  Demo.Archive.AddIndexRecord({kDemoIdentXml, 999, 7, 20, 100});           // no data file 7
  Demo.Archive.AddIndexRecord({kDemoIdentTextures, 9999, 0x0305, 20, 64}); // low byte 5
  // Counted by hand: keep it equal to the number of AddIndexRecord calls above.
  Demo.SkippedIndexRecords = 3;
  return Demo;
}

// Rebuilds the data of the first chunk with the table's ident, embedded header first and then
// payload, so 1000010.dat matches the chunk byte for byte. Empty when the archive has no such
// chunk.
TBytes DemoFileNameTableBytes(const TDemoArchive& Demo) {
  for (const auto& Chunk : Demo.Archive.Chunks()) {
    if (Chunk.Ident != kDemoIdentFileNames)
      continue;
    TBytes Out;
    AppendU32LE(Out, Chunk.Ident);
    AppendU32LE(Out, Chunk.Id);
    AppendU32LE(Out, Chunk.EmbeddedWord);
    AppendBytes(Out, Chunk.Payload);
    return Out;
  }
  return {};
}

namespace {

constexpr char kDemoStampText[] =
    "This folder holds a demo archive written by make-demo-archive.\n"
    "make-demo-archive rewrites it; it refuses any folder without this file.\n";

// Normalises "." and ".." by text alone, without following symbolic links. Callers rely on the
// trailing separator, as they append file names directly.
std::string AbsoluteFolder(const std::string& Folder) {
  std::error_code Ignored;
  fs::path Path = fs::absolute(fs::path(Folder), Ignored).lexically_normal();
  return WithSeparator(Path.string());
}

// True when Folder may be written: it is new, holds no archive files, or is an earlier demo.
bool MayWriteRdbFolder(const std::string& Folder) {
  std::error_code Error;
  if (!fs::exists(Folder, Error))
    return true;
  if (!fs::is_directory(Folder, Error))
    return false;
  // Has to come before the search for archive files: an earlier demo holds those too, and only the
  // stamp tells it apart.
  if (fs::exists(Folder + kDemoStampName, Error))
    return true;
  for (const auto& Item : fs::directory_iterator(Folder, Error)) {
    if (Item.path().filename() == "le.idx" || Item.path().extension() == ".rdbdata")
      return false;
  }
  // A folder that could not be opened for listing is refused, as its content is unknown.
  return !Error;
}

// The RdbFolder of an existing config.ini with its trailing separator; empty when the key is
// missing or empty.
std::string StoredRdbFolder(const std::string& ConfigPath) {
  std::string Text;
  if (!ReadIniFile(ConfigPath, Text))
    return {};
  auto Value = TIniDocument(Text).FindValue("General", "RdbFolder");
  return Value && !Value->empty() ? WithSeparator(*Value) : std::string();
}

// Adds the ident names that idents.lst does not have yet; names already there stay. True when
// the file was written.
bool MergeIdentsList(const std::string& Path,
                     const std::vector<std::pair<uint32_t, std::string>>& Names) {
  std::string Text;
  // With no readable list there is nothing to merge, so the whole list is written.
  if (!ReadIniFile(Path, Text)) {
    WriteIdentsList(Path, Names);
    return true;
  }
  TIniDocument Document(Text);
  bool Changed = false;
  for (const auto& [Ident, Name] : Names) {
    const std::string Key = std::to_string(Ident);
    if (!Document.FindValue("idents", Key)) {
      Document.SetValue("idents", Key, Name);
      Changed = true;
    }
  }
  // A list that already has every ident is not rewritten, which leaves the file untouched on a
  // repeated run.
  if (Changed)
    WriteFileText(Path, Document.Text());
  return Changed;
}

} // namespace

// Both early returns leave Written false with the reason in Messages, before any file is written.
// Written becomes true even when config.ini, idents.lst or 1000010.dat was kept as it was.
TDemoInstallation WriteDemoInstallation(const std::string& HomeFolder, const std::string& RdbFolder,
                                        const TPayloadSource& Payload) {
  TDemoInstallation Result;
  Result.HomeFolder = AbsoluteFolder(HomeFolder);
  Result.RdbFolder = AbsoluteFolder(RdbFolder);
  const std::string& Home = Result.HomeFolder;
  const std::string& Rdb = Result.RdbFolder;
  if (!MayWriteRdbFolder(Rdb)) {
    Result.Messages.push_back(Rdb + " already holds archive files that make-demo-archive did "
                                    "not write; choose another folder.");
    return Result;
  }
  std::error_code Error;
  fs::create_directories(Rdb, Error);
  fs::create_directories(Home, Error);
  // Checks the outcome instead of the error codes of the two calls above, since the second call
  // overwrites the first one's code.
  if (!fs::is_directory(Rdb, Error) || !fs::is_directory(Home, Error)) {
    Result.Messages.push_back("Cannot create " + Rdb + " or " + Home);
    return Result;
  }

  TDemoArchive Demo = MakeDemoArchive(Payload);
  Demo.Archive.WriteRdbFolder(Rdb);
  // The stamp lets the next run through MayWriteRdbFolder, which would otherwise refuse the files
  // just written.
  WriteFileText(Rdb + kDemoStampName, kDemoStampText);
  Result.Messages.push_back("Demo archive: " + std::to_string(Demo.Archive.Chunks().size()) +
                            " chunks in " + std::to_string(Demo.Archive.FileCount()) +
                            " data files, le.idx with " +
                            std::to_string(Demo.Archive.IndexRecords().size()) + " records (" +
                            std::to_string(Demo.SkippedIndexRecords) + " to skip) in " + Rdb);

  const std::string ConfigPath = Home + "config.ini";
  // Stays true when there is no config.ini, because the one written below names this demo.
  bool HomeIsDemo = true;
  if (fs::exists(ConfigPath, Error)) {
    const std::string Stored = StoredRdbFolder(ConfigPath);
    // Compares text, and the stored path is not normalised, so another spelling of the same folder
    // counts as a different one. An empty Stored never matches, as Rdb ends in a separator.
    HomeIsDemo = Stored == Rdb;
    Result.Messages.push_back("Kept " + ConfigPath +
                              (HomeIsDemo ? std::string()
                                          : ": its RdbFolder is " +
                                                (Stored.empty() ? "the default" : Stored) +
                                                ", not the demo's"));
  } else {
    WriteConfigIni(ConfigPath, {{"General", "RdbFolder", Rdb}});
    Result.ConfigWritten = true;
    Result.Messages.push_back("Wrote " + ConfigPath);
  }

  // Done whichever RDB folder the home belongs to, since the merge only adds missing idents.
  const bool IdentsWritten = MergeIdentsList(Home + "idents.lst", Demo.IdentNames);
  Result.Messages.push_back((IdentsWritten ? "Wrote " : "Kept ") + Home + "idents.lst");
  // The name table describes one particular archive, so writing it into another installation's
  // home would replace that installation's names with the demo's.
  if (HomeIsDemo) {
    WriteFileBytes(Home + "1000010.dat", DemoFileNameTableBytes(Demo));
    Result.FileNamesWritten = true;
    Result.Messages.push_back("Wrote " + Home + "1000010.dat");
  } else {
    Result.Messages.push_back("Left " + Home + "1000010.dat" + " as it was");
  }
  Result.Written = true;
  return Result;
}
