#include "support/UserLocale.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

std::string UserThousandsSeparator() {
  // The user's own choice in the system's settings, which may differ from the locale's.
  wchar_t Wide[8] = {};
  const int Length = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, Wide, 8);
  std::string Separator;
  if (Length > 1) {
    char Utf8[32] = {};
    const int Bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, Wide, Length - 1, Utf8, sizeof Utf8, nullptr, nullptr);
    if (Bytes > 0)
      Separator.assign(Utf8, static_cast<size_t>(Bytes));
  }
  return Separator.empty() ? "," : Separator;
}
