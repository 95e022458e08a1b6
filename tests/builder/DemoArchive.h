#pragma once
// The demo installation: a small archive that holds every kind of content the program
// recognises, with the file-name table and ident names that go with it. make-demo-archive
// writes it for people to try the program on; tests can build the same archive.

#include "tests/builder/ArchiveBuilder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Gives the bytes of a payload file by its name in tests/data (kPayloadPng, ...).
using TPayloadSource = std::function<TBytes(const std::string& Name)>;

// Idents of the demo archive.
constexpr uint32_t kDemoIdentFileNames = 1000010;   // the file-name table, id 1
constexpr uint32_t kDemoIdentLoadScreens = 1010013; // several JPEG images per chunk
constexpr uint32_t kDemoIdentTextures = 1000001;    // FCTX: DXT1, DXT5, MIXD
constexpr uint32_t kDemoIdentDdsFiles = 1000002;    // plain DDS files
constexpr uint32_t kDemoIdentSounds = 1000003;      // Ogg Vorbis
constexpr uint32_t kDemoIdentVoices = 1000004;      // "LIP " then Ogg Vorbis
constexpr uint32_t kDemoIdentGuiImages = 1000005;   // PNG
constexpr uint32_t kDemoIdentPhotos = 1000006;      // JPEG, JFIF and Exif
constexpr uint32_t kDemoIdentXml = 1000007;         // "<?xml", "<Letter", BOM + "<"
constexpr uint32_t kDemoIdentBinaryXml = 1000008;   // LMXB
constexpr uint32_t kDemoIdentRdbHeaders = 1000009;  // RDBH
constexpr uint32_t kDemoIdentScripts = 1000011;     // unrecognised, named by the table
constexpr uint32_t kDemoIdentUnnamed = 1066623;     // unrecognised, not in idents.lst

constexpr size_t kDemoDataFiles = 3;

struct TDemoArchive {
  TArchiveBuilder Archive;
  std::vector<TNameGroup> FileNames;                        // content of 1000010.dat
  std::vector<std::pair<uint32_t, std::string>> IdentNames; // content of idents.lst
  size_t SkippedIndexRecords = 0; // extra le.idx records the index scan must skip
};

// Builds the demo archive in memory; deterministic.
TDemoArchive MakeDemoArchive(const TPayloadSource& Payload);

// The file-name table as it stands in chunk 1000010:1 and in 1000010.dat.
TBytes DemoFileNameTableBytes(const TDemoArchive& Demo);

// Writes the demo installation: the data files and le.idx into RdbFolder, and into HomeFolder
// idents.lst (adding the demo's idents to one that exists), 1000010.dat and, only when there is
// none, config.ini naming RdbFolder. An existing config.ini is never changed; when it names
// another RDB folder the home folder belongs to another installation and its 1000010.dat is
// left alone. A RdbFolder that holds archive files written by anything but this function is
// refused, so the game's own files are never overwritten.
struct TDemoInstallation {
  bool Written = false;              // false: refused, see Messages
  bool ConfigWritten = false;        // a new config.ini was written
  bool FileNamesWritten = false;     // 1000010.dat was written
  std::string RdbFolder;             // absolute, ending in '/'
  std::string HomeFolder;            // absolute, ending in '/'
  std::vector<std::string> Messages; // one line each, for the user
};
TDemoInstallation WriteDemoInstallation(const std::string& HomeFolder, const std::string& RdbFolder,
                                        const TPayloadSource& Payload);

// Left in the demo's RDB folder to mark it as the demo's own.
constexpr char kDemoStampName[] = "tolvane-demo.txt";
