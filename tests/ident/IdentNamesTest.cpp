/*
 * Checks how names keyed by ident are read from an INI-style text file into a TIdentNameTable and
 * looked up again. Each test writes its own file into a temporary home folder, runs LoadIdentNames
 * on that folder, then inspects the IdentNames vector for count and order and LookupIdentName for
 * the resulting text. Loading adds to the table it is given, so entries already there survive.
 * Keys are told apart by their text first and converted to numbers afterwards, which is why two
 * entries can share one ident.
 */
#include "ident/IdentNames.h"

#include "tests/builder/ArchiveBuilder.h"
#include "support/QeFuncLib.h"

#include <gtest/gtest.h>

TEST(IdentNames, LoadsNamesInFileOrderWithTheProfileRules) {
  TTempFolder Home("identnames");
  // The lines cover one rule each: the section name matches in any case, blanks around key and
  // value are dropped, $10 is hex for 16, and 0012 is decimal 12.
  WriteFileText(Home.File(kIdentNamesFileName), "[other]\n1=not this section\n"
                                                "[IDENTS]\n"
                                                "1000010 = File Names \n"
                                                "7=\n"
                                                "$10=Hex Key\n"
                                                "1010013=" +
                                                    std::string(40, 'n') +
                                                    "\n"
                                                    "7=Second Seven\n"
                                                    "0012=Leading Zero\n");
  TIdentNameTable Names;
  LoadIdentNames(Names, Home.Path());
  ASSERT_EQ(Names.IdentNames.size(), 5u); // the second "7" is the same key
  const uint32_t Order[] = {1000010, 7, 16, 1010013, 12};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(Names.IdentNames[i].Ident, Order[i]);
  EXPECT_EQ(Names.LookupIdentName(1000010), "File Names");
  EXPECT_EQ(Names.LookupIdentName(7), ""); // an empty value is a name, not "Unknown"
  EXPECT_EQ(Names.LookupIdentName(16), "Hex Key");
  // Names are cut to 34 characters, so the 40 written here lose their last six.
  EXPECT_EQ(Names.LookupIdentName(1010013), std::string(34, 'n'));
  EXPECT_EQ(Names.LookupIdentName(12), "Leading Zero");
  EXPECT_EQ(Names.LookupIdentName(1), "Unknown");
}

TEST(IdentNames, TheFirstKeyOfAnIdentWins) {
  TTempFolder Home("identnames");
  // "05" is another key of the same ident.
  WriteFileText(Home.File(kIdentNamesFileName), "[idents]\n5=first\n05=second\n6=six\n");
  TIdentNameTable Names;
  LoadIdentNames(Names, Home.Path());
  EXPECT_EQ(Names.IdentNames.size(), 3u);
  EXPECT_EQ(Names.LookupIdentName(5), "first");
  // Erasing straight from the vector bypasses the lookup, so Reindex has to run before the next
  // LookupIdentName; the surviving 05 entry then answers for ident 5.
  Names.IdentNames.erase(Names.IdentNames.begin());
  Names.Reindex();
  EXPECT_EQ(Names.LookupIdentName(5), "second");
}

TEST(IdentNames, OnlyTheFirstIdentsSectionCounts) {
  TTempFolder Home("identnames");
  // Blanks inside the brackets do not hide the section. The second section is skipped whole: its
  // new key 2 stays unknown, and its key 1 cannot replace One.
  WriteFileText(Home.File(kIdentNamesFileName),
                "[ idents ]\n1=One\n[other]\n3=Three\n[IDENTS]\n2=Two\n1=Later One\n");
  TIdentNameTable Names;
  LoadIdentNames(Names, Home.Path());
  ASSERT_EQ(Names.IdentNames.size(), 1u);
  EXPECT_EQ(Names.LookupIdentName(1), "One");
  EXPECT_EQ(Names.LookupIdentName(2), "Unknown");
  EXPECT_EQ(Names.LookupIdentName(3), "Unknown");
}

TEST(IdentNames, AFileThatStartsWithAByteOrderMarkLoads) {
  TTempFolder Home("identnames");
  WriteFileText(Home.File(kIdentNamesFileName), "\xEF\xBB\xBF[idents]\r\n5=Five\r\n6=Six\r\n");
  TIdentNameTable Names;
  LoadIdentNames(Names, Home.Path());
  ASSERT_EQ(Names.IdentNames.size(), 2u);
  EXPECT_EQ(Names.LookupIdentName(5), "Five");
  EXPECT_EQ(Names.LookupIdentName(6), "Six");
}

TEST(IdentNames, MissingFileSectionOrKeysLeaveTheTableAlone) {
  TTempFolder Home("identnames");
  TIdentNameTable Names;
  // An entry added beforehand shows that a load which finds nothing neither clears the table nor
  // throws.
  Names.Add(TIdentName{42, "kept"});
  LoadIdentNames(Names, Home.Path()); // no file
  WriteFileText(Home.File(kIdentNamesFileName), "[names]\n1=a\n[idents]\n");
  LoadIdentNames(Names, Home.Path()); // empty section
  Home.SubFolder("folder");
  LoadIdentNames(Names, Home.Path() + "folder/"); // no file there either
  ASSERT_EQ(Names.IdentNames.size(), 1u);
  EXPECT_EQ(Names.LookupIdentName(42), "kept");
  EXPECT_EQ(Names.LookupIdentName(1), "Unknown");
}

// Keys are converted in file order and the exception leaves the loader midway: 7 is already stored
// and stays, while 9 is never reached.
TEST(IdentNames, AKeyThatIsNoIntegerStopsLoadingWithTheConversionError) {
  TTempFolder Home("identnames");
  WriteFileText(Home.File(kIdentNamesFileName), "[idents]\n7=Seven\nabc=Letters\n9=Nine\n");
  TIdentNameTable Names;
  try {
    LoadIdentNames(Names, Home.Path());
    FAIL() << "no error raised";
  } catch (const EConvertError& Error) {
    EXPECT_STREQ(Error.what(), "'abc' is not a valid integer value");
  }
  ASSERT_EQ(Names.IdentNames.size(), 1u);
  EXPECT_EQ(Names.LookupIdentName(7), "Seven");
  EXPECT_EQ(Names.LookupIdentName(9), "Unknown");
  EXPECT_EQ(Names.LookupIdentName(0), "Unknown"); // no half-made element for the bad key
}

TEST(IdentNames, KeysBeyondTheKeyListBufferAreLost) {
  TTempFolder Home("identnames");
  std::vector<std::pair<uint32_t, std::string>> Many;
  for (uint32_t i = 0; i < 2000; ++i)
    Many.emplace_back(10000000 + i, "n"); // 8 digits + NUL = 9 bytes per key
  WriteIdentsList(Home.File(kIdentNamesFileName), Many);
  TIdentNameTable Names;
  LoadIdentNames(Names, Home.Path());
  // One byte of the 16384 is set aside, and 16383 / 9 gives 1820 whole keys, so index 1819 is the
  // last one kept.
  EXPECT_EQ(Names.IdentNames.size(), (16384u - 1) / 9);
  EXPECT_EQ(Names.LookupIdentName(10000000 + 1819), "n");
  EXPECT_EQ(Names.LookupIdentName(10000000 + 1820), "Unknown");
}

TEST(IdentNames, ALargeFileGivesTheFirstValueOfEachKey) {
  // 200,000 keys: one ident repeated 198,000 times, then the idents that fill the key list,
  // then all of those again with other names. Only the first line of an ident counts.
  constexpr uint32_t kRepeated = 10000000;
  // With the repeated ident this makes 1001 different keys, or 9009 bytes at 9 each, which fits
  // the 16384-byte key list. Repeats must take no room there: 1820 of them would already crowd out
  // every later ident.
  constexpr uint32_t kDistinct = 1000;
  auto FirstName = [](uint32_t i) { return "name " + std::to_string(i); };
  std::vector<std::pair<uint32_t, std::string>> Lines;
  Lines.reserve(200000);
  Lines.emplace_back(kRepeated, "first");
  while (Lines.size() < 198000)
    Lines.emplace_back(kRepeated, "repeat " + std::to_string(Lines.size()));
  for (uint32_t i = 1; i <= kDistinct; ++i)
    Lines.emplace_back(kRepeated + i, FirstName(i));
  for (uint32_t i = 1; i <= kDistinct; ++i)
    Lines.emplace_back(kRepeated + i, "later " + std::to_string(i));
  TTempFolder Home("identnames");
  WriteIdentsList(Home.File(kIdentNamesFileName), Lines);

  TIdentNameTable Names;
  LoadIdentNames(Names, Home.Path());
  ASSERT_EQ(Names.IdentNames.size(), kDistinct + 1);
  EXPECT_EQ(Names.LookupIdentName(kRepeated), "first");
  for (uint32_t i : {1u, 2u, kDistinct / 2, kDistinct})
    EXPECT_EQ(Names.LookupIdentName(kRepeated + i), FirstName(i)) << i;
  EXPECT_EQ(Names.IdentNames.back().Ident, kRepeated + kDistinct); // in file order
}
