/*
 * Splits text at its first dot into the two blank-padded parts of a directory entry, and joins
 * them again without the blanks. A refusal can leave the output partly or wholly filled, so it
 * counts only after true.
 */
#include "data/atari_name.h"

#include <algorithm>

namespace varnok::data {

namespace {

bool Letter(char c) { return c >= 'A' && c <= 'Z'; }
bool LetterOrDigit(char c) { return Letter(c) || (c >= '0' && c <= '9'); }

template <size_t N>
bool Fill(std::string_view part, std::array<char, N>& out) {
  // An empty part passes and becomes all blanks; the caller decides whether that is allowed.
  if (part.size() > N || !std::all_of(part.begin(), part.end(), LetterOrDigit)) return false;
  out.fill(' ');
  std::copy(part.begin(), part.end(), out.begin());
  return true;
}

}  // namespace

bool ParseAtariName(std::string_view text, AtariName& out, std::string& error) {
  // A second dot ends up in the extension, where it is refused: "A.B.C" gives "B.C".
  const size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  const bool ok = !base.empty() && Letter(base[0]) && Fill(base, out.name) && Fill(ext, out.ext) &&
                  (dot == std::string_view::npos || !ext.empty());
  if (!ok) {
    error = "bad Atari file name \"" + std::string(text) +
            "\": want 1-8 upper-case letters or digits starting with a letter, optionally a dot "
            "and 1-3 more";
  }
  return ok;
}

std::string NameText(const AtariName& n) {
  // For an all-blank part the search returns npos, and npos + 1 wraps to 0, giving an empty
  // string.
  auto trimmed = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  std::string text = trimmed(std::string(n.name.begin(), n.name.end()));
  const std::string ext = trimmed(std::string(n.ext.begin(), n.ext.end()));
  if (!ext.empty()) text += "." + ext;
  return text;
}

}  // namespace varnok::data
