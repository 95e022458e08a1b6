// Valve's KeyValues text: what is read, what makes a text unreadable, and the writer's round
// trip.

#include "support/KeyValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kLibraryFolders[] = "\"libraryfolders\"\n"
                               "{\n"
                               "\t\"0\"\n"
                               "\t{\n"
                               "\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\n"
                               "\t\t\"label\"\t\t\"\"\n"
                               "\t\t\"apps\"\n"
                               "\t\t{\n"
                               "\t\t\t\"228980\"\t\t\"1234\"\n"
                               "\t\t}\n"
                               "\t}\n"
                               "\t\"1\"\n"
                               "\t{\n"
                               "\t\t\"path\"\t\t\"/mnt/games/Steam \\\"Library\\\"\"\n"
                               "\t}\n"
                               "}\n";

// A chain of Depth blocks, each holding the next; the innermost holds one value.
std::string Nested(size_t Depth) {
  std::string Text;
  for (size_t i = 0; i < Depth; ++i)
    Text += "k{";
  Text += "v x";
  Text.append(Depth, '}');
  return Text;
}

TEST(KeyValuesTest, ReadsSteamsLibraryFile) {
  auto Root = ParseKeyValues(kLibraryFolders);
  ASSERT_TRUE(Root);
  EXPECT_EQ(Root->Key, "libraryfolders");
  ASSERT_TRUE(Root->IsBlock);
  ASSERT_EQ(Root->Children.size(), 2u);
  const TKeyValue& First = Root->Children[0];
  EXPECT_EQ(First.Key, "0");
  ASSERT_NE(First.Find("PATH"), nullptr); // keys match in any letter case
  EXPECT_EQ(First.Find("path")->Value, "/home/me/.local/share/Steam");
  EXPECT_EQ(First.Find("label")->Value, "");
  ASSERT_NE(First.Find("apps"), nullptr);
  EXPECT_TRUE(First.Find("apps")->IsBlock);
  EXPECT_EQ(First.Find("apps")->Children.at(0).Value, "1234");
  EXPECT_EQ(First.Find("missing"), nullptr);
  EXPECT_EQ(Root->Children[1].Find("path")->Value, "/mnt/games/Steam \"Library\"");
}

TEST(KeyValuesTest, ReadsBareWordsCommentsEscapesAndAByteOrderMark) {
  auto Root = ParseKeyValues("\xEF\xBB\xBF// written by hand\n"
                             "root { key value // a comment\n"
                             " \"tab\" \"a\\tb\\\\c\\nd\" \"first\" 1 FIRST 2 }");
  ASSERT_TRUE(Root);
  EXPECT_EQ(Root->Key, "root");
  ASSERT_EQ(Root->Children.size(), 4u);
  EXPECT_EQ(Root->Children[0].Key, "key");
  EXPECT_EQ(Root->Children[0].Value, "value");
  EXPECT_EQ(Root->Children[1].Value, "a\tb\\c\nd");
  EXPECT_EQ(Root->Find("first")->Value, "1"); // the first of two same keys
}

TEST(KeyValuesTest, AnythingNotStrictlyKeyValuesIsUnreadable) {
  std::string Junk;
  for (int i = 0; i < 256; ++i)
    Junk += static_cast<char>((i * 37) & 0xFF);
  const std::string Cases[] = {
      "",
      "   // only a comment",
      "\"libraryfolders\"",                             // a key without a value
      "\"libraryfolders\" {",                           // a block never closed
      "\"libraryfolders\" { \"0\" { \"path\" \"/a\" }", // one brace short
      "\"libraryfolders\" { } }",                       // one brace too many
      "\"libraryfolders\" { } \"second\" { }",          // text after the root
      "\"libraryfolders\" { \"path\" \"/unterminated }",
      "\"libraryfolders\" { \"path\" \"/a\nb\" }",       // a line break inside quotes
      "\"libraryfolders\" { \"path\" \"/a\\qb\" }",      // an unknown escape
      "\"libraryfolders\" { \"path\" \"/a\" [$WIN32] }", // conditions are not read
      "\"libraryfolders\" { \"path\" { }",
      std::string("\"libraryfolders\" { \"path\" \"/a\0b\" }", 30), // NUL inside quotes
      std::string("\"libraryfolders\" {\x01}"),
      "{ \"path\" \"/a\" }", // a block without a key
      "\"k\" \"v\\",         // the text ends in an escape
      std::string(100000, '{'),
      Nested(kMaxKeyValuesDepth + 1),
      Junk,
  };
  for (const std::string& Text : Cases)
    EXPECT_FALSE(ParseKeyValues(Text)) << Text.substr(0, 60);
}

TEST(KeyValuesTest, BlocksNestUpToTheLimit) {
  auto Root = ParseKeyValues(Nested(kMaxKeyValuesDepth));
  ASSERT_TRUE(Root);
  const TKeyValue* Inner = &*Root;
  for (size_t i = 1; i < kMaxKeyValuesDepth; ++i)
    Inner = &Inner->Children.at(0);
  EXPECT_EQ(Inner->Find("v")->Value, "x");
}

TEST(KeyValuesTest, EveryCutOfAValidTextIsUnreadable) {
  const std::string Text = kLibraryFolders;
  // Up to the last closing brace: what follows it is a line break.
  const size_t LastBrace = Text.rfind('}');
  for (size_t Size = 0; Size <= LastBrace; ++Size)
    EXPECT_FALSE(ParseKeyValues(Text.substr(0, Size))) << Size;
  EXPECT_TRUE(ParseKeyValues(Text.substr(0, LastBrace + 1)));
}

TEST(KeyValuesTest, WrittenTextReadsBackAsTheSameTree) {
  for (const char* Text : {kLibraryFolders, "a{b c \"d\\\\\" \"\\\"e\\t\" f{} \"\" \"\"}", "k v"}) {
    auto Root = ParseKeyValues(Text);
    ASSERT_TRUE(Root) << Text;
    auto Again = ParseKeyValues(WriteKeyValues(*Root));
    ASSERT_TRUE(Again) << WriteKeyValues(*Root);
    EXPECT_TRUE(*Root == *Again) << WriteKeyValues(*Root);
  }
}

} // namespace
