// The thousands separator both programs group sizes with.

#include "support/UserLocale.h"
#include "support/PrintableText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

#ifndef _WIN32
// The environment's locale names the separator; the C locale has none and gets the comma.
TEST(UserThousandsSeparator, TheEnvironmentsLocaleOrTheComma) {
  const char* Was = std::getenv("LC_ALL");
  const std::string Saved = Was ? Was : "";
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(UserThousandsSeparator(), ",");
  ::setenv("LC_ALL", "no_SUCH.locale", 1); // not installed: the comma as well
  EXPECT_EQ(UserThousandsSeparator(), ",");
  if (Was)
    ::setenv("LC_ALL", Saved.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}
#endif

// Asking changes nothing of the process's own locale, which the window has set from the
// environment and other threads format numbers with; and the answer is one printable piece of
// UTF-8 that a row can hold.
TEST(UserThousandsSeparator, LeavesTheProcesssLocaleAlone) {
  // Another locale than the C one that a careless look would put back.
  if (std::setlocale(LC_NUMERIC, "C.UTF-8") == nullptr) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, ""), nullptr);
  }
  const std::string Before = std::setlocale(LC_NUMERIC, nullptr);
  const std::string Separator = UserThousandsSeparator();
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), Before);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_FALSE(Separator.empty());
  EXPECT_EQ(PrintableUtf8(Separator), Separator);
}

} // namespace
