/*
 * Turns single-byte text into UTF-8 one byte at a time, replacing the control characters a
 * terminal could act on, and sets up the standard streams to carry the result.
 */
#include "TextOutput.h"

#include "Windows1252.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace {

bool KeptAsIs(char32_t Code, TOutputKind Kind) {
  if (Code == '\t' || Code == '\n' || Code == '\r')
    return Kind == TOutputKind::Text;
  return Code >= 0x20 && Code != 0x7F;
}

} // namespace

std::string Utf8ForOutput(std::string_view Text, TOutputKind Kind) {
  std::string Out;
  // The extra quarter leaves room for characters that take two or three bytes in UTF-8; longer
  // results still grow.
  Out.reserve(Text.size() + Text.size() / 4);
  for (char Char : Text) {
    // Where char is signed, a byte such as 0xE9 would be negative without the cast.
    char32_t Code = Windows1252CodePoint(static_cast<unsigned char>(Char));
    if (Code >= 0x80 && Code < 0xA0)
      Code = 0xFFFD; // a C1 control: some terminals act on it
    else if (!KeptAsIs(Code, Kind))
      Code = Code == 0x7F ? 0x2421 : 0x2400 + Code;
    AppendUtf8(Out, Code);
  }
  return Out;
}

void PrepareOutput() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
#endif
}
