#pragma once
// Small text and number helpers used all over the program.

#include "support/Platform.h"

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using TStrList = std::vector<std::string>;
using TCharSet = std::bitset<256>;

// Raised by TextToInt on text that is not an integer.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

int32_t PickInt(int32_t A, int32_t B, bool Flag);
std::string IntToStrPad(uint8_t Digits, char Fill, int64_t Value);
std::string RepeatChar(char C, int32_t Copies);
TStrList SplitString(const std::string& Text, const TCharSet& Delimiters);
TCharSet MakeCharSet(const std::string& Chars);
int32_t TextToInt(const std::string& Text); // throws EConvertError
int32_t TextToIntDef(const std::string& Text, int32_t Default);
// Value in decimal with its digits grouped by threes, Separator between the groups: the way
// the window and tolvane-cli show sizes and positions.
std::string GroupThousands(uint64_t Value, const std::string& Separator);
std::string IntToHex(uint32_t Value, int MinDigits); // upper case, zero-filled, never shortened
