#include "ScanHooks.h"

#include "QeFuncLib.h"

std::string ScanElapsedText(int64_t Milliseconds) {
  if (Milliseconds < 0)
    Milliseconds = 0;
  int64_t Minutes = (Milliseconds / 60000) % 60;
  int64_t Seconds = (Milliseconds / 1000) % 60;
  int64_t Millis = Milliseconds % 1000;
  return IntToStrPad(2, '0', Minutes) + " min, " + IntToStrPad(2, '0', Seconds) + " sec, " +
         IntToStrPad(3, '0', Millis) + " ms";
}

std::string ScanAbortedText(const char* AbortText, int64_t Milliseconds) {
  return std::string(AbortText) + " after " + ScanElapsedText(Milliseconds);
}
