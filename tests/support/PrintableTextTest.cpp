// What the program hands out (tolvane-cli's output, the window's clipboard) shows controls the
// same way, from the archive's single bytes and from UTF-8 alike.

#include "support/PrintableText.h"
#include "support/Windows1252.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::string Utf8(char32_t Code) {
  std::string Out;
  AppendUtf8(Out, Code);
  return Out;
}

// One rule for every character: a C0 control as its picture (tab and line breaks kept in a
// chunk's text), DEL as U+2421, a C1 control as U+FFFD, everything else itself.
TEST(PrintableCodePoint, ControlsOfEveryRangeAndOrdinaryText) {
  const struct {
    char32_t Code;
    char32_t AsText;
    char32_t AsField;
  } Cases[] = {
      {0x00, 0x2400, 0x2400},   {0x07, 0x2407, 0x2407},   {0x09, 0x09, 0x2409},
      {0x0A, 0x0A, 0x240A},     {0x0B, 0x240B, 0x240B},   {0x0D, 0x0D, 0x240D},
      {0x1B, 0x241B, 0x241B},   {0x1F, 0x241F, 0x241F},   {0x20, 0x20, 0x20},
      {'A', 'A', 'A'},          {0x7E, 0x7E, 0x7E},       {0x7F, 0x2421, 0x2421},
      {0x80, 0xFFFD, 0xFFFD},   {0x85, 0xFFFD, 0xFFFD},   {0x9B, 0xFFFD, 0xFFFD},
      {0x9F, 0xFFFD, 0xFFFD},   {0xA0, 0xA0, 0xA0},       {0xE9, 0xE9, 0xE9},
      {0x20AC, 0x20AC, 0x20AC}, {0x2400, 0x2400, 0x2400}, {0x1F600, 0x1F600, 0x1F600},
  };
  for (const auto& C : Cases) {
    // As numbers: a char32_t does not print.
    const auto Code = static_cast<uint32_t>(C.Code);
    EXPECT_EQ(static_cast<uint32_t>(PrintableCodePoint(C.Code, TOutputKind::Text)),
              static_cast<uint32_t>(C.AsText))
        << std::hex << Code;
    EXPECT_EQ(static_cast<uint32_t>(PrintableCodePoint(C.Code, TOutputKind::Field)),
              static_cast<uint32_t>(C.AsField))
        << std::hex << Code;
  }
}

// The two ways in give the same characters out: every Windows-1252 byte is shown as its
// character spelt in UTF-8 is, the five undefined bytes (C1 codes) included.
TEST(PrintableCodePoint, TheArchivesBytesAndUtf8AreShownAlike) {
  for (int Byte = 0; Byte < 256; ++Byte) {
    const std::string One(1, static_cast<char>(Byte));
    const std::string Spelt = Utf8(Windows1252CodePoint(static_cast<unsigned char>(Byte)));
    for (TOutputKind Kind : {TOutputKind::Text, TOutputKind::Field})
      EXPECT_EQ(Utf8ForOutput(One, Kind), PrintableUtf8(Spelt, Kind)) << Byte;
  }
}

TEST(Utf8ForOutput, DecodesAndKeepsControlsOutOfTerminalsAndRows) {
  struct Case {
    const char* Text;
    const char* AsText;
    const char* AsField;
  };
  const Case Cases[] = {
      {"plain", "plain", "plain"},
      {"\x80", "\xE2\x82\xAC", "\xE2\x82\xAC"}, // euro sign
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xFF\xD8", "\xC3\xBF\xC3\x98", "\xC3\xBF\xC3\x98"},
      {"\x81", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},          // undefined in Windows-1252
      {"\x1B[2J", "\xE2\x90\x9B[2J", "\xE2\x90\x9B[2J"}, // ESC as its control picture
      {"a\tb\r\nc", "a\tb\r\nc",
       "a\xE2\x90\x89"
       "b\xE2\x90\x8D\xE2\x90\x8A"
       "c"},
      {"\x7F", "\xE2\x90\xA1", "\xE2\x90\xA1"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Utf8ForOutput(C.Text, TOutputKind::Text), C.AsText) << C.Text;
    EXPECT_EQ(Utf8ForOutput(C.Text, TOutputKind::Field), C.AsField) << C.Text;
  }
  EXPECT_EQ(Utf8ForOutput(std::string_view("\0", 1), TOutputKind::Text), "\xE2\x90\x80");
}

TEST(PrintableUtf8, KeepsCharactersAndShowsControlsAndWhatIsNoUtf8) {
  const struct {
    const char* Text;
    const char* AsText;
    const char* AsField;
  } Cases[] = {
      {"/home/\xC3\xA9t\xC3\xA9/\xE2\x82\xAC", "/home/\xC3\xA9t\xC3\xA9/\xE2\x82\xAC",
       "/home/\xC3\xA9t\xC3\xA9/\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // beyond U+FFFF, whole
      {"a\x1B]0;x\a", "a\xE2\x90\x9B]0;x\xE2\x90\x87", "a\xE2\x90\x9B]0;x\xE2\x90\x87"},
      {"a\tb\r\nc", "a\tb\r\nc",
       "a\xE2\x90\x89"
       "b\xE2\x90\x8D\xE2\x90\x8A"
       "c"},
      {"\xC2\x9B"
       "2J",
       "\xEF\xBF\xBD"
       "2J",
       "\xEF\xBF\xBD"
       "2J"},                                       // CSI, a C1 control
      {"\xC0\x9B", "\xE2\x90\x9B", "\xE2\x90\x9B"}, // ESC spelt in two bytes
      {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD", "\xEF\xBF\xBDt\xEF\xBF\xBD"}, // no UTF-8
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // cut short
      {"\x7F", "\xE2\x90\xA1", "\xE2\x90\xA1"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(PrintableUtf8(C.Text, TOutputKind::Text), C.AsText) << C.Text;
    EXPECT_EQ(PrintableUtf8(C.Text, TOutputKind::Field), C.AsField) << C.Text;
  }
}

} // namespace
