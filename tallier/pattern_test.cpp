/*
 * Checks the splitting of a pattern at its last slash and the matching of names, each through a
 * table of cases that ends up in one call of SplitPattern or MatchName.
 */
#include "tallier/pattern.h"

#include <gtest/gtest.h>

namespace tallier {
namespace {

TEST(Pattern, DirectoryPartRunsToTheLastSlash) {
  struct Case {
    const char* pattern;
    const char* directory;
    const char* name;
  };
  // "/" and "dir/" leave an empty name part, while a pattern without a slash leaves an empty
  // directory.
  for (const Case& c : {Case{"*.*", "", "*.*"}, Case{"data/*.TXT", "data/", "*.TXT"},
                        Case{"/a/b/c?.bin", "/a/b/", "c?.bin"}, Case{"/", "/", ""},
                        Case{"dir/", "dir/", ""}, Case{"plain.txt", "", "plain.txt"}}) {
    const Pattern p = SplitPattern(c.pattern);
    EXPECT_EQ(p.directory, c.directory) << c.pattern;
    EXPECT_EQ(p.name, c.name) << c.pattern;
  }
}

TEST(Pattern, MatchesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  for (const Case& c : {
           Case{"*.*", "README.TXT", true},
           Case{"*.*", "Makefile", true},
           Case{"*.*", ".hidden", true},
           Case{"*.*", "a.b.c", true},
           Case{"*", "anything", true},
           Case{"*.TXT", "notes.txt", true},
           Case{"*.TXT", "notes.txt.gz", false},
           Case{"*.TXT", "notes.tx", false},
           Case{"*.TX", "notes.TXT", false},
           Case{"?.c", "a.c", true},
           Case{"?.c", "ab.c", false},
           Case{"?.c", ".c", false},
           Case{"a*b*c", "aXXbYYc", true},
           Case{"a*b*c", "aXXbYY", false},
           Case{"*ab", "aab", true},
           Case{"README.*", "readme", true},
           Case{"README.*", "readme.md", true},
           Case{"README.*", "readmex", false},
           Case{"Plain.Txt", "PLAIN.TXT", true},
           Case{"plain", "plain.txt", false},
           Case{"", "x", false},
           Case{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
           // '?' is one character, a UTF-8 sequence being one: é is C3 A9.
           Case{"?.txt", "\xc3\xa9.txt", true},
           Case{"??.txt", "\xc3\xa9.txt", false},
           Case{"*?", "\xc3\xa9", true},
           Case{"*??", "\xc3\xa9", false},
       }) {
    // The pattern and name go into the message because the failing line is the same for the whole
    // table.
    EXPECT_EQ(MatchName(c.pattern, c.name), c.match) << c.pattern << " against " << c.name;
  }
}

}  // namespace
}  // namespace tallier
