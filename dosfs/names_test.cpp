// The name rules as each DOS takes names, the "#N" naming of an entry, and how dir shows and
// check notes a name no DOS takes typed. The cases at the edge were tried on the DOSes
// themselves: MyDOS 4.50T's copy made @AT.DAT, A@B.DAT, AB.@@, @ and A1_@.@1_ and refused 1AB
// (error 165); BW-DOS 1.30 ends a name at '@', so its COPY to D2:@AT.DAT wrote a blank name.
#include "dosfs/names.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok::dosfs {
namespace {

StoredName Stored(const std::string& field) {
  StoredName name;
  name.fill(' ');
  std::copy(field.begin(), field.end(), name.begin());
  return name;
}

struct NameCase {
  const char* text;
  FsKind kind;
  NameUse use;
  const char* stored;  // the 11 bytes it gives, or nullptr when refused
  const char* rule;    // a part of the refusal
};

constexpr NameUse kNew = NameUse::kNew;
constexpr NameUse kLookUp = NameUse::kLookUp;
constexpr FsKind kMyDos = FsKind::kMyDos;
constexpr FsKind kDos2 = FsKind::kAtariDos2;
constexpr FsKind kSparta = FsKind::kSpartaDos;

const NameCase kNameCases[] = {
    // MyDOS takes '@' anywhere, as its copy did; DOS 2 disks take MyDOS's set.
    {"@AT.DAT", kMyDos, kNew, "@AT     DAT", ""},
    {"A@B.DAT", kMyDos, kNew, "A@B     DAT", ""},
    {"AB.@@", kMyDos, kNew, "AB      @@ ", ""},
    {"@", kMyDos, kNew, "@          ", ""},
    {"A1_@.@1_", kMyDos, kNew, "A1_@    @1_", ""},
    {"@AT.DAT", kDos2, kNew, "@AT     DAT", ""},
    {"_U", kDos2, kNew, "_U         ", ""},
    // What MyDOS refuses stays refused.
    {"1AB", kMyDos, kNew, nullptr, "starts with a letter (A-Z), '_' or '@'"},
    {"1AB", kDos2, kNew, nullptr, "starts with a letter (A-Z), '_' or '@'"},
    {"A-B", kMyDos, kNew, nullptr, "'-' cannot be in a name (A-Z, 0-9, _ and @)"},
    {"a@b", kMyDos, kNew, nullptr, "'a' is lower case"},
    // BW-DOS ends a name at '@': never a new SpartaDOS name, but one looked up may hold it.
    {"@AT.DAT", kSparta, kNew, nullptr, "'@' cannot be in a name (A-Z, 0-9 and _)"},
    {"@AT.DAT", kSparta, kLookUp, "@AT     DAT", ""},
    {"1AB", kSparta, kNew, "1AB        ", ""},
    {"1AB", kMyDos, kLookUp, "1AB        ", ""},
    // "#N" names an entry by its number, only to look it up.
    {"#0", kSparta, kLookUp, "#0         ", ""},
    {"#63", kMyDos, kLookUp, "#63        ", ""},
    {"#2848", kSparta, kLookUp, "#2848      ", ""},
    {"#0", kSparta, kNew, nullptr, "'#' cannot be in a name"},
    {"#", kMyDos, kLookUp, nullptr, "'#' cannot be in a name"},
    {"#12345", kMyDos, kLookUp, nullptr, "'#' cannot be in a name"},
    {"#1A", kMyDos, kLookUp, nullptr, "'#' cannot be in a name"},
};

TEST(Names, TakeWhatEachDosTakes) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(std::string(c.text) + (c.use == kNew ? " new" : " looked up") + " on kind " +
                 std::to_string(static_cast<int>(c.kind)));
    StoredName out;
    std::string error;
    const bool taken = ParseName(c.text, c.kind, c.use, out, error);
    ASSERT_EQ(taken, c.stored != nullptr) << error;
    if (taken) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.stored);
    } else {
      EXPECT_NE(error.find(c.rule), std::string::npos) << error;
    }
  }
}

TEST(Names, EntryNumbersNameTheEntryAndNothingElse) {
  StoredName step;
  std::string error;
  ASSERT_TRUE(ParseName("#7", kMyDos, kLookUp, step, error));
  EXPECT_EQ(EntryNumber(step), 7);
  EXPECT_TRUE(Names(step, Stored("           "), 7));
  EXPECT_FALSE(Names(step, Stored("           "), 6));
  EXPECT_FALSE(Names(step, Stored("#7"), 3));  // an odd stored "#7" is not entry 7
  ASSERT_TRUE(ParseName("A.DAT", kMyDos, kLookUp, step, error));
  EXPECT_EQ(EntryNumber(step), -1);
  EXPECT_TRUE(Names(step, Stored("A       DAT"), 7));
  EXPECT_FALSE(Names(step, Stored("B       DAT"), 7));
}

TEST(Names, DirShowsANameItCannotTypeAsTheEntryNumber) {
  struct ShownCase {
    const char* name;  // Entry::name, as NameText gives it
    int slot;
    const char* shown;
  } cases[] = {
      {"@AT.DAT", 0, "@AT.DAT"}, {"AB.@@", 2, "AB.@@"}, {"1AB", 1, "1AB"},
      {"_U", 3, "_U"},           {"", 4, "#4"},  // blank, as BW-DOS wrote for D2:@AT.DAT
      {".DAT", 1, "#1"},                         // a blank name before an extension
      {"A B", 2, "#2"},                          // a blank inside
      {"ab", 0, "#0"},                           // lower case, which no name typed gives
      {"A.B.C", 5, "#5"},                        // a dot inside the name part
      {"#3", 7, "#7"},                           // an odd "#3" would name entry 3
      {"\x01X", 9, "#9"},
  };
  for (const ShownCase& c : cases) {
    Entry e;
    e.name = c.name;
    e.slot = c.slot;
    EXPECT_EQ(ShownName(e), c.shown) << c.name;
  }
}

TEST(Names, CheckNotesANameNoDosTakesTyped) {
  EXPECT_EQ(OddNameNote(Stored("@AT     DAT"), 0), "");
  EXPECT_EQ(OddNameNote(Stored("AB      @@ "), 2), "");
  EXPECT_EQ(OddNameNote(Stored("1AB"), 1), "");
  EXPECT_EQ(OddNameNote(Stored("           "), 3),
            " has a blank name (dir shows it as #3, the name get and del take)");
  EXPECT_EQ(OddNameNote(Stored("        DAT"), 4),
            " has the name \"        DAT\", which no DOS takes typed (dir shows it as #4, the "
            "name get and del take)");
  EXPECT_NE(OddNameNote(Stored("ab"), 0).find("which no DOS takes typed"), std::string::npos);
  EXPECT_NE(OddNameNote(Stored("A B"), 0).find("which no DOS takes typed"), std::string::npos);
}

}  // namespace
}  // namespace varnok::dosfs
