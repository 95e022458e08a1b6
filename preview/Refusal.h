#pragma once
// How the picture decoders refuse: nothing, with the reason told when the caller asks for it.

#include <optional>
#include <string>
#include <utility>

template <class T> std::optional<T> Refused(std::string* Error, std::string Why) {
  if (Error)
    *Error = std::move(Why);
  return std::nullopt;
}
