// File patterns: an optional directory part up to the last '/', and a name part with '*' (any
// run of characters, also none) and '?' (exactly one character, a UTF-8 sequence counting as
// one), matched without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace tallier {

struct Pattern {
  std::string directory;  // up to and including the last '/'; empty for the current directory
  std::string name;       // what the names in that directory are matched against
};

Pattern SplitPattern(std::string_view pattern);

// Whether `name` matches the name part. A name part that ends in ".*" also matches the names
// that match it without the ".*", as an extension that may be empty: "*.*" matches every name,
// with a dot or without one, and "README.*" matches README.
bool MatchName(std::string_view pattern, std::string_view name);

bool HasWildcards(std::string_view name_pattern);

// The name with A-Z turned into a-z: names that match a name part without wildcards fold to it.
std::string FoldCase(std::string_view name);

}  // namespace tallier
