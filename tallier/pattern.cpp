#include "tallier/pattern.h"

namespace tallier {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes after the first of a UTF-8 sequence.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the character that begins at `i` ends.
std::size_t NextCharacter(std::string_view n, std::size_t i) {
  ++i;
  while (i < n.size() && IsContinuation(n[i])) ++i;
  return i;
}

// Plain wildcard matching; after a '*' the match backs up to the latest star only, which is
// enough because a later star can take whatever an earlier one would.
bool Glob(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ni = NextCharacter(n, ni);
    } else if (pi < p.size() && p[pi] != '*' && Fold(p[pi]) == Fold(n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = resume = NextCharacter(n, resume);
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

Pattern SplitPattern(std::string_view pattern) {
  const std::size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(pattern)};
  return {std::string(pattern.substr(0, slash + 1)), std::string(pattern.substr(slash + 1))};
}

bool MatchName(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return MatchName(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool HasWildcards(std::string_view name_pattern) {
  return name_pattern.find_first_of("*?") != std::string_view::npos;
}

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Fold(c);
  return folded;
}

}  // namespace tallier
