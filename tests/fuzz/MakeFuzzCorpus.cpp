// Writes the seed corpora of the fuzz harnesses: make-fuzz-corpus <folder> fills
// <folder>/<harness>/ with a handful of small inputs each, made with the tests' archive builder
// and the payloads of tests/data (never game files). tests/fuzz/corpus holds its output.

#include "ArchiveBuilder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

std::string Root;

void Seed(const std::string& Harness, const std::string& Name, const TBytes& Input) {
  std::filesystem::create_directories(Root + Harness);
  WriteFileBytes(Root + Harness + "/" + Name, Input);
}

void Seed(const std::string& Harness, const std::string& Name, std::string_view Text) {
  Seed(Harness, Name, Bytes(Text));
}

// An INI input: the text, then the write the harness makes, each part after a NUL.
std::string IniInput(const std::string& Text, const std::string& Section, const std::string& Key,
                     const std::string& Value) {
  return Text + '\0' + Section + '\0' + Key + '\0' + Value;
}

void IniSeeds() {
  const std::string Config = ConfigIniText({{"Settings", "RdbFolder", "/games/aoc/RDB/"},
                                            {"Settings", "ScanHeaders", "1"},
                                            {"Window", "Font", "Tahoma,8,,$80000008"}});
  Seed("ini", "set-existing", IniInput(Config, "Settings", "scanheaders", " 0 "));
  Seed("ini", "add-key", IniInput(Config, "Window", "Width", "\"640\""));
  Seed("ini", "add-section", IniInput("; comment\n[a]\nx = 1\n[A]\nx=2\ny='3'\n", "b", "k", "v"));
  Seed("ini", "refused", IniInput("[s]\r\nk=v", "s", "k=", "v"));
  Seed("ini", "no-write", std::string_view("[s]\nk\0=v\n[t\nu=1\n=empty\n", 23));
}

void IdentSeeds() {
  Seed("ident-names", "names",
       IdentsListText({{1000001, "Music"},
                       {1000006, "Textures"},
                       {1010013, "Pictures"},
                       {1000001, "Music again"},
                       {5, std::string(40, 'L')}}));
  Seed("ident-names", "bad-key", "[idents]\n$F4241 = hex\n 12=' quoted '\nabc=bad\n13=after\n");
  Seed("ident-names", "other-sections", "[other]\n1=a\n[IDENTS]\n2=b\n[idents]\n3=c\n");
}

void TextSeeds() {
  int Number = 0;
  for (const char* Font : {"Courier New,10,,$303030", "Tahoma,8,bi", ",12,us,$80000008",
                           "Arial,x,b", "Sans,-3,bius,$FFFFFFFF,extra"})
    Seed("font", "font-" + std::to_string(Number++), Font);
  Number = 0;
  for (const char* Text : {"123", "-2147483648", "$7FFFFFFF", "0x1F", "  +42", "99999999999",
                           "$000000001", "x", "12 ", "X00000000A"})
    Seed("numbers", "number-" + std::to_string(Number++), Text);
}

} // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-corpus FOLDER\n");
    return 2;
  }
  Root = WithSeparator(Argv[1]);
  IniSeeds();
  IdentSeeds();
  TextSeeds();
  return 0;
}
