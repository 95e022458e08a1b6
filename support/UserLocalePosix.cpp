#include "support/UserLocale.h"

#include <langinfo.h>
#include <locale.h>

std::string UserThousandsSeparator() {
  std::string Separator;
  // A locale of its own from the environment (LC_ALL, LC_NUMERIC, LANG): the process's own
  // stays as it is, which a window that has set it up, and other threads, rely on.
  if (const locale_t User = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (const char* Text = ::nl_langinfo_l(THOUSEP, User))
      Separator = Text;
    ::freelocale(User);
  }
  return Separator.empty() ? "," : Separator;
}
