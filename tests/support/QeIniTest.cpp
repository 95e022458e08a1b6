#include "support/QeIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

class QeIniTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    Folder = fs::temp_directory_path() /
             ("qeini-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, since stale files
    // would change the results.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    // Only the path is set. A test that does not call WriteText starts without a file.
    Path = (Folder / "config.ini").string();
  }
  void TearDown() override {
#ifdef _WIN32
    // Windows removes no read-only file.
    for (const auto& Item : fs::recursive_directory_iterator(Folder))
      fs::permissions(Item.path(), fs::perms::owner_write, fs::perm_options::add);
#endif
    // On POSIX, entries can be removed only from a folder that is writable and searchable, so
    // those rights are restored first.
    fs::permissions(Folder, fs::perms::all, fs::perm_options::add);
    fs::remove_all(Folder);
  }
  void WriteText(const std::string& Text) {
    // Binary mode stops Windows from turning "\n" into "\r\n". The stream is a temporary, so it is
    // flushed and closed at the end of this statement and the next read sees the full text.
    std::ofstream(Path, std::ios::binary) << Text;
  }
  std::string ReadText() {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Buffer;
    Buffer << In.rdbuf();
    return Buffer.str();
  }
  // Counts directory entries so that a test can notice an extra file beside config.ini.
  size_t FolderEntries() {
    return static_cast<size_t>(std::distance(fs::directory_iterator(Folder), {}));
  }
  fs::path Folder;
  std::string Path;
};

TEST_F(QeIniTest, ReadsFollowTheProfileRules) {
  // The text holds a NUL byte, so it needs the s suffix at its end. A plain literal converted to
  // std::string would stop at that byte.
  WriteText("top=outside\r\n"
            "; a comment=not a key\r\n"
            "[Main]\r\n"
            "  Name  =   spaced value  \r\n"
            "name=second of the same key\r\n"
            "\tQuoted = \"  kept inside  \" \r\n"
            "Single='x'\r\n"
            "Half=\"open\r\n"
            "no equals sign here\r\n"
            "Empty=\r\n"
            "nul=before\0after\r\n"
            "[ main ]\r\n"
            "Later=in a later section of the name\r\n"
            "name=not reached\r\n"
            "[Other]\r\n"
            "Later=other section\n"
            "[Broken\n"
            "Tail=no line break"s);
  TQeIni Ini(Path);
  // Names match in any letter case, and blanks around names and values are dropped. Quotes go only
  // as a pair, so "'x'" reads x while "\"open" keeps its quote. Of two equal keys the first
  // counts, and a NUL ends the value.
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Expected;
  } Cases[] = {
      {"main", "NAME", "spaced value"},
      {"MAIN", "quoted", "  kept inside  "},
      {"Main", "Single", "x"},
      {"Main", "Half", "\"open"},
      {"Main", "Empty", ""},
      {"Main", "nul", "before"},
      {"Main", "Later", "default"},
      {"Main", "top", "default"},
      {"Main", "; a comment", "default"},
      {"Main", "no equals sign here", "default"},
      {"Other", "Later", "other section"},
      {"Other", "Tail", "no line break"}, // "[Broken" is no header
      {"Missing", "Name", "default"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Ini.ReadString(Case.Section, Case.Key, "default"), Case.Expected)
        << Case.Section << "/" << Case.Key;
}

TEST_F(QeIniTest, EmptyNamesReadEmptyAndMissingFilesReadDefaults) {
  WriteText("[s]\nk=v\n");
  TQeIni Ini(Path);
  // An empty section or key name reads as an empty string, not as the default. ReadInteger still
  // gives its default, because an empty string is no integer.
  EXPECT_EQ(Ini.ReadString("", "k", "default"), "");
  EXPECT_EQ(Ini.ReadString("s", "", "default"), "");
  EXPECT_EQ(Ini.ReadInteger("", "k", 5), 5);
  TQeIni Missing((Folder / "nothing.ini").string());
  EXPECT_EQ(Missing.ReadString("s", "k", "default"), "default");
  // A path that names a folder reads like a missing file.
  TQeIni FolderIni(Folder.string());
  EXPECT_EQ(FolderIni.ReadString("s", "k", "default"), "default");
}

TEST_F(QeIniTest, ValuesAreCutToTheBuffer) {
  WriteText("[s]\nlong=" + std::string(5000, 'a') + "\n");
  TQeIni Ini(Path);
  // A value is cut to 4095 characters, a buffer of 4096 less its closing NUL. The default is cut
  // in the same way.
  EXPECT_EQ(Ini.ReadString("s", "long", ""), std::string(4095, 'a'));
  EXPECT_EQ(Ini.ReadString("s", "absent", std::string(5000, 'b')), std::string(4095, 'b'));
  TIniDocument Document(ReadText());
  // The size passed here includes the closing NUL: 35 leaves 34 characters, and 1 leaves none.
  EXPECT_EQ(Document.FindValue("s", "long", 35), std::string(34, 'a'));
  EXPECT_EQ(Document.FindValue("s", "long", 1), "");
}

TEST_F(QeIniTest, IntegersAndBooleans) {
  WriteText("[n]\nabc=12abc\nhex=$1F\nneg=-7\nbig=256\nthree=3\nff=$FF\nh100=$100\nzero=0\n"
            "blank=\n");
  TQeIni Ini(Path);
  // The whole value must be an integer. The leading 12 of "12abc" is not used.
  EXPECT_EQ(Ini.ReadInteger("n", "abc", 99), 99);
  EXPECT_EQ(Ini.ReadInteger("n", "hex", 99), 31);
  EXPECT_EQ(Ini.ReadInteger("n", "neg", 99), -7);
  EXPECT_EQ(Ini.ReadInteger("n", "blank", 99), 99);
  EXPECT_EQ(Ini.ReadInteger("n", "absent", 99), 99);
  // The results follow the low byte of the number: 256 and $100 end in a zero byte and read false,
  // while 3 and $FF read true. Rows with a usable number have the opposite default, so falling
  // back to it would show.
  struct TBoolCase {
    const char* Key;
    bool Default;
    bool Expected;
  } Cases[] = {{"big", true, false},     {"three", false, true}, {"ff", false, true},
               {"h100", true, false},    {"zero", true, false},  {"absent", true, true},
               {"absent", false, false}, {"abc", true, true}};
  for (const TBoolCase& Case : Cases)
    EXPECT_EQ(Ini.ReadBool("n", Case.Key, Case.Default), Case.Expected) << Case.Key;

  // A snapshot reads the same, from the file as it was when it was taken.
  const TIniSnapshot Snapshot(Ini);
  // Replaces the file after the snapshot was taken. A snapshot that went back to the file would
  // now read 1 for hex and miss the other keys.
  WriteText("[n]\nhex=1\n");
  EXPECT_EQ(Snapshot.ReadInteger("n", "hex", 99), 31);
  EXPECT_EQ(Snapshot.ReadInteger("n", "abc", 99), 99);
  EXPECT_EQ(Snapshot.ReadString("n", "neg", "x"), "-7");
  EXPECT_EQ(Snapshot.ReadString("n", "absent", "x"), "x");
  EXPECT_EQ(Snapshot.ReadString("", "neg", "x"), "");
  for (const TBoolCase& Case : Cases)
    EXPECT_EQ(Snapshot.ReadBool("n", Case.Key, Case.Default), Case.Expected) << Case.Key;
}

TEST_F(QeIniTest, WritesIntegersInDecimalOrHex) {
  TQeIni Ini(Path);
  // The first write has to create both the file and its section. The last argument chooses hex,
  // where -1 is written as its 32-bit pattern $FFFFFFFF and reads back as -1.
  ASSERT_TRUE(Ini.WriteInteger("n", "ten", 10, true));
  ASSERT_TRUE(Ini.WriteInteger("n", "minus", -1, true));
  ASSERT_TRUE(Ini.WriteInteger("n", "dec", 255, false));
  ASSERT_TRUE(Ini.WriteInteger("n", "negdec", -1, false));
  ASSERT_TRUE(Ini.WriteBool("n", "yes", true));
  ASSERT_TRUE(Ini.WriteBool("n", "no", false));
  EXPECT_EQ(ReadText(), "[n]\nten=$A\nminus=$FFFFFFFF\ndec=255\nnegdec=-1\nyes=1\nno=0\n");
  EXPECT_EQ(Ini.ReadInteger("n", "ten", 0), 10);
  EXPECT_EQ(Ini.ReadInteger("n", "minus", 0), -1);
  EXPECT_TRUE(Ini.ReadBool("n", "yes", false));
  EXPECT_FALSE(Ini.ReadBool("n", "no", true));
}

TEST_F(QeIniTest, WritesChangeOnlyTheirLineAndKeepTheFileStyle) {
  // The sample has a blank around "=", an empty line closing a section, a repeated section name
  // and a last line without a break, each of which a write could disturb.
  const std::string Before = "; settings\r\n"
                             "[Main]\r\n"
                             "Width = 800\r\n"
                             "Height=600\r\n"
                             "\r\n"
                             "[main]\r\n"
                             "Left=5\r\n"
                             "[Fonts]\r\n"
                             "Viewer=Courier New,10";
  WriteText(Before);
  TQeIni Ini(Path);
  ASSERT_TRUE(Ini.WriteString("MAIN", "width", "1024")); // first matching key, its spelling
  ASSERT_TRUE(Ini.WriteString("main", "Left", "7"));     // the later [main] adds nothing: a new key
  ASSERT_TRUE(Ini.WriteString("Main", "Top", "9"));      // added to the first section too
  ASSERT_TRUE(Ini.WriteString("Fonts", "List", "Tahoma,8")); // after a last line without break
  ASSERT_TRUE(Ini.WriteString("New", "Key", "value"));       // new section at the end
  // The rewritten line loses the blanks around its "=" but keeps its key spelling. New keys go
  // before the empty line that closes the section, and added lines take the file's CRLF. The old
  // last line gets its missing break first, or the new key would run into its value.
  EXPECT_EQ(ReadText(), "; settings\r\n"
                        "[Main]\r\n"
                        "Width=1024\r\n"
                        "Height=600\r\n"
                        "Left=7\r\n"
                        "Top=9\r\n"
                        "\r\n"
                        "[main]\r\n"
                        "Left=5\r\n"
                        "[Fonts]\r\n"
                        "Viewer=Courier New,10\r\n"
                        "List=Tahoma,8\r\n"
                        "[New]\r\n"
                        "Key=value\r\n");
  EXPECT_EQ(FolderEntries(), 1u); // no temporary file left behind
}

TEST_F(QeIniTest, RefusesWhatCannotBeWrittenAsOneLine) {
  WriteText("[s]\nk=v\n");
  TQeIni Ini(Path);
  // Written out, these names would read back as something else: "a=b" splits at its first "=",
  // ";k" becomes a comment, "s]" ends the header early and a line break starts another line. Blank
  // names are empty once trimmed.
  const std::pair<std::string, std::string> BadNames[] = {
      {"", "k"},   {"s", ""},     {"s", "  "}, {"s", "a=b"},    {"s", ";k"},
      {"s", "[k"}, {"s", "a\nb"}, {"s]", "k"}, {"a\r\nb", "k"}, {" ", "k"}};
  for (const auto& [Section, Key] : BadNames)
    EXPECT_FALSE(Ini.WriteString(Section, Key, "x")) << Section << "/" << Key;
  // A line break in the value is refused for the same reason, as the rest would become a line of
  // its own.
  EXPECT_FALSE(Ini.WriteString("s", "k", "two\nlines"));
  EXPECT_EQ(ReadText(), "[s]\nk=v\n");
}

TEST_F(QeIniTest, ReadOnlyFilesFoldersAndOversizedFilesAreNotReplaced) {
  WriteText("[s]\nk=v\n");
  // This replaces all permission bits, leaving only read access. On POSIX a rename over the file
  // needs rights on the folder, not on the file, so a writer that swaps in a new file has to
  // respect the file's own bits separately.
  fs::permissions(Path, fs::perms::owner_read | fs::perms::group_read);
  TQeIni Ini(Path);
  EXPECT_EQ(Ini.ReadString("s", "k", ""), "v");
  EXPECT_FALSE(Ini.WriteString("s", "k", "w"));
  EXPECT_EQ(ReadText(), "[s]\nk=v\n");

  TQeIni FolderIni(Folder.string());
  EXPECT_FALSE(FolderIni.WriteString("s", "k", "w"));

  const std::string Huge = (Folder / "huge.ini").string();
  std::ofstream(Huge, std::ios::binary) << "[s]\nk=v\n";
  // Growing the file keeps its first bytes, so "k=v" is still there to be found. Reading the
  // default shows that the size limit is applied, at one byte over.
  fs::resize_file(Huge, kMaxIniFileSize + 1); // sparse
  TQeIni HugeIni(Huge);
  EXPECT_EQ(HugeIni.ReadString("s", "k", "default"), "default");
  EXPECT_FALSE(HugeIni.WriteString("s", "k", "w"));
  // An unchanged size shows that the refused write did not put a short new file in place of the
  // large one.
  EXPECT_EQ(fs::file_size(Huge), kMaxIniFileSize + 1);
}

TEST_F(QeIniTest, KeyListIsInFileOrderOnceEachAndCutToWholeNames) {
  TIniDocument Document("[idents]\n7=a\n3=b\n7=c\n5=d\n1234=e\n[other]\n9=x\n");
  // The repeated 7 is listed once, at its first place, and the order is that of the file, not
  // numeric.
  EXPECT_EQ(Document.KeyNames("Idents"), (std::vector<std::string>{"7", "3", "5", "1234"}));
  // "7\0" "3\0" "5\0" and the closing NUL take 7 bytes; "1234\0" needs 5 more.
  EXPECT_EQ(Document.KeyNames("idents", 11), (std::vector<std::string>{"7", "3", "5"}));
  // 7 bytes plus the 5 for "1234" make exactly 12, so the last name now fits whole.
  EXPECT_EQ(Document.KeyNames("idents", 12), (std::vector<std::string>{"7", "3", "5", "1234"}));
  // One byte has room for the closing NUL only.
  EXPECT_TRUE(Document.KeyNames("idents", 1).empty());
  EXPECT_TRUE(Document.KeyNames("missing").empty());
}

TEST_F(QeIniTest, OnlyTheFirstSectionOfANameCounts) {
  const std::string Before = "[other]\n1=other\n"
                             "[ idents ]\n1=first\n2=\n"
                             "[other]\n4=second other\n"
                             "[IDENTS]\n1=later\n3=later only\n";
  TIniDocument Document(Before);
  // A key with nothing after "=" gives an empty value, while a key absent from the first section
  // gives nullopt. Callers can tell the two apart.
  const std::pair<std::string, std::optional<std::string>> Reads[] = {
      {"1", "first"}, {"2", ""}, {"3", std::nullopt}};
  for (const auto& [Key, Expected] : Reads)
    EXPECT_EQ(Document.FindValue("idents", Key), Expected) << Key;
  EXPECT_EQ(Document.FindValue("other", "4"), std::nullopt);
  EXPECT_EQ(Document.KeyNames("Idents"), (std::vector<std::string>{"1", "2"}));

  // A key only the later section has is added to the first one, which a read then finds.
  ASSERT_TRUE(Document.SetValue("idents", "3", "written"));
  ASSERT_TRUE(Document.SetValue("IDENTS", "1", "changed"));
  EXPECT_EQ(Document.Text(), "[other]\n1=other\n"
                             "[ idents ]\n1=changed\n2=\n3=written\n"
                             "[other]\n4=second other\n"
                             "[IDENTS]\n1=later\n3=later only\n");
  // Parsing the result again shows that the new key is in the text itself and not just in the
  // state of the edited document.
  EXPECT_EQ(TIniDocument(Document.Text()).FindValue("idents", "3"), "written");
}

TEST_F(QeIniTest, AByteOrderMarkIsNoPartOfTheFirstLine) {
  const std::string Bom = "\xEF\xBB\xBF";
  // In the last two rows the mark is an ordinary part of the header's line, so that line no longer
  // starts with "[" and opens no section. Key k then belongs to no section s.
  const std::pair<std::string, std::optional<std::string>> Reads[] = {
      {Bom + "[s]\nk=v\n", "v"},
      {Bom + "  [S]\r\nk = v\r\n", "v"},
      {"[t]\n" + Bom + "[s]\nk=v\n", std::nullopt}, // only at the start of the file
      {Bom + Bom + "[s]\nk=v\n", std::nullopt},     // and only one
  };
  for (const auto& [Text, Expected] : Reads)
    EXPECT_EQ(TIniDocument(Text).FindValue("s", "k"), Expected) << Text;

  // Writes keep the mark where it stands and change only their line.
  struct TWrite {
    std::string Before;
    const char* Key;
    std::string After;
  } Writes[] = {
      {Bom + "[s]\r\nk=v\r\n", "k", Bom + "[s]\r\nk=w\r\n"},
      {Bom + "[s]\r\nk=v\r\n", "n", Bom + "[s]\r\nk=v\r\nn=w\r\n"},
      {Bom, "k", Bom + "[s]\nk=w\n"},
      {Bom + "k=v", "k", Bom + "k=v\n[s]\nk=w\n"},
  };
  for (const TWrite& Write : Writes) {
    TIniDocument Document(Write.Before);
    ASSERT_TRUE(Document.SetValue("s", Write.Key, "w"));
    EXPECT_EQ(Document.Text(), Write.After) << Write.Before;
  }

  WriteText(Bom + "[s]\r\nk=v\r\n");
  TQeIni Ini(Path);
  // The section and key are given in the other letter case, yet the file keeps its own spelling.
  ASSERT_TRUE(Ini.WriteString("S", "K", "w"));
  EXPECT_EQ(Ini.ReadString("s", "k", "default"), "w");
  EXPECT_EQ(ReadText(), Bom + "[s]\r\nk=w\r\n");
}

TEST_F(QeIniTest, ALoneCarriageReturnEndingTheFileKeepsItsLineAndValue) {
  // The last line "k=value\r" reads "value" before and after each write, and a write of
  // another key leaves its bytes as they were.
  struct TCase {
    std::string Before;
    const char* Section;
    const char* Key;
    std::string After;
    std::string ValueAfter;
  } Cases[] = {
      {"[s]\nk=value\r", "s", "n", "[s]\nk=value\r\nn=x\n", "value"}, // added after it
      {"[s]\r\nk=value\r", "s", "n", "[s]\r\nk=value\r\nn=x\r\n", "value"},
      {"[t]\nm=1\n[s]\nk=value\r", "t", "m", "[t]\nm=x\n[s]\nk=value\r", "value"},
      {"[s]\nk=value\r", "u", "n", "[s]\nk=value\r\n[u]\nn=x\n", "value"}, // a new section
      {"[s]\nk=value\r", "s", "k", "[s]\nk=x\r", "x"}, // the line itself keeps its break
  };
  // Where a line is added after "k=value\r", only "\n" is put behind the lone "\r", completing
  // that break. The added line follows the style of the lines above, so in a "\n" file the two end
  // differently. ValueAfter is what s/k reads from the new text.
  for (const TCase& Case : Cases) {
    TIniDocument Document(Case.Before);
    EXPECT_EQ(Document.FindValue("s", "k"), "value") << Case.Before;
    ASSERT_TRUE(Document.SetValue(Case.Section, Case.Key, "x"));
    EXPECT_EQ(Document.Text(), Case.After) << Case.Before;
    EXPECT_EQ(TIniDocument(Document.Text()).FindValue("s", "k"), Case.ValueAfter) << Case.Before;
  }
}

TEST_F(QeIniTest, ALargeSectionKeepsTheFirstLineOfEachName) {
  // 200,000 key lines of 150,000 names: the last 50,000 repeat names in another letter case
  // with other values, and a later section of the name repeats some again.
  constexpr size_t kNames = 150000;
  constexpr size_t kLines = 200000;
  auto Key = [](size_t i) { return "key" + std::to_string(i); };
  auto FirstValue = [](size_t i) { return "value " + std::to_string(i); };
  std::string Text = "[big]\n";
  for (size_t i = 0; i < kNames; ++i)
    Text += Key(i) + "=" + FirstValue(i) + "\n";
  // Subtracting kNames makes the repeats run from KEY0 to KEY49999, matching the first names apart
  // from letter case.
  for (size_t i = kNames; i < kLines; ++i)
    Text += "KEY" + std::to_string(i - kNames) + "=repeat\n";
  Text += "[BIG]\nkey0=later section\nonly later=x\n";
  TIniDocument Document(Text);

  std::vector<std::string> Expected;
  // Mismatches are counted and checked once, so a broken lookup gives one failure instead of up to
  // 150,000.
  size_t WrongValues = 0;
  for (size_t i = 0; i < kNames; ++i) {
    Expected.push_back(Key(i));
    // The comparison adds 1 when it is true. A key that is not found gives nullopt, which differs
    // from any string, so missing keys are counted too.
    WrongValues += Document.FindValue("Big", "Key" + std::to_string(i)) != FirstValue(i);
  }
  // SIZE_MAX keeps the size limit from shortening the list.
  EXPECT_EQ(Document.KeyNames("big", SIZE_MAX), Expected);
  EXPECT_EQ(WrongValues, 0u);
  EXPECT_EQ(Document.FindValue("big", "only later"), std::nullopt);
}

TEST_F(QeIniTest, HostileTextNeverBreaksTheStore) {
  // The fixed seed repeats the same texts in each run. The standard defines the output of mt19937
  // exactly, and plain remainders avoid the library distributions, whose results vary between
  // implementations.
  std::mt19937 Random(20110605);
  static const char Chars[] = "[]=;\"' \t\r\n\0ab7$";
  // The length is passed because the set contains a NUL. Subtracting 1 drops only the literal's
  // closing NUL and keeps the inner one.
  const std::string Alphabet(Chars, sizeof Chars - 1);
  for (int Round = 0; Round < 300; ++Round) {
    std::string Text(static_cast<size_t>(Random() % 400), ' ');
    // About a quarter of the bytes come from the full range. The rest come from characters with a
    // meaning in the format, so headers, keys, quotes and odd line breaks turn up often.
    for (char& C : Text)
      C = (Random() % 4 == 0) ? static_cast<char>(Random() % 256)
                              : Alphabet[Random() % Alphabet.size()];
    TIniDocument Document(Text);
    EXPECT_EQ(Document.Text(), Text); // parsing alone never changes a byte
    (void)Document.FindValue("a", "b");
    (void)Document.KeyNames("a", 64);
    // A refused write is acceptable here. If SetValue reports success, though, a fresh parse of
    // the text must find the new value.
    if (Document.SetValue("a", "b", "c")) {
      TIniDocument Again(Document.Text());
      EXPECT_EQ(Again.FindValue("a", "b"), "c");
    }
  }
}

TEST_F(QeIniTest, DestroyingWithoutWritesCreatesNothing) {
  { TQeIni Ini(Path); }
  // The object's scope has ended, so its destructor has already run when the path is checked.
  EXPECT_FALSE(fs::exists(Path));
}
