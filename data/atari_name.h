// Atari DOS file names: up to 8 characters, a dot and up to 3 more, as the directories store them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace varnok::data {

// The name as a directory entry holds it: both parts padded with blanks.
struct AtariName {
  std::array<char, 8> name;
  std::array<char, 3> ext;
};

// Parses "NAME.EXT" (or "NAME"): 1-8 upper-case letters or digits starting with a letter, then
// optionally a dot and 1-3 upper-case letters or digits. False with `error` set otherwise.
bool ParseAtariName(std::string_view text, AtariName& out, std::string& error);

// "NAME.EXT" again, without the blanks ("NAME" when the extension is blank).
std::string NameText(const AtariName& n);

}  // namespace varnok::data
