#include "data/atari_name.h"

#include <gtest/gtest.h>

namespace varnok::data {
namespace {

struct NameCase {
  const char* text;
  bool ok;
  const char* name;  // as stored, 8 characters
  const char* ext;   // as stored, 3 characters
};

TEST(AtariName, ParsesOrRefuses) {
  const NameCase cases[] = {
      {"ATXFER.COM", true, "ATXFER  ", "COM"},
      {"A", true, "A       ", "   "},
      {"ABCDEFGH.XYZ", true, "ABCDEFGH", "XYZ"},
      {"X1.B", true, "X1      ", "B  "},
      {"ABCDEFGHI.COM", false, "", ""},  // name of 9
      {"AB.ABCD", false, "", ""},        // extension of 4
      {"1ABC.COM", false, "", ""},       // starts with a digit
      {"atxfer.com", false, "", ""},     // lower case
      {".COM", false, "", ""},           // no name
      {"ABC.", false, "", ""},           // dot without an extension
      {"AB C.COM", false, "", ""},       // blank inside
      {"A.B.C", false, "", ""},          // two dots
      {"", false, "", ""},
  };
  for (const NameCase& c : cases) {
    AtariName n;
    std::string error;
    EXPECT_EQ(ParseAtariName(c.text, n, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(n.name.begin(), n.name.end()), c.name) << c.text;
      EXPECT_EQ(std::string(n.ext.begin(), n.ext.end()), c.ext) << c.text;
      EXPECT_EQ(NameText(n), c.text);
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace varnok::data
