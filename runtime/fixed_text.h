// A fixed-width text: assigning cuts the value to the width or fills it up with blanks at the
// end. It starts as zero bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

template <std::size_t Width>
struct FixedText {
  std::array<char, Width> bytes{};  // zero bytes until the first assignment

  FixedText& operator=(std::string_view value) {
    for (std::size_t i = 0; i < Width; ++i) bytes[i] = i < value.size() ? value[i] : ' ';
    return *this;
  }
  std::string_view view() const { return {bytes.data(), Width}; }
  std::string str() const { return std::string(view()); }
};

}  // namespace rt
