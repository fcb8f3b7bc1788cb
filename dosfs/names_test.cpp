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

// The separators each DOS takes, as MyDOS 4.50T's menu listed D2:SUB1:, D2:SUB1> and D2:>SUB1>
// (and took SUB1\ for a name ended there) and BW-DOS 1.30's DIR listed D2:SUB1> and D2:>SUB1>DEEP>
// (and took neither SUB1: nor SUB1\); SpartaDOS 3 and X also take the backslash.
struct PathCase {
  const char* path;
  FsKind kind;
  const char* steps;  // PathText of the steps, or nullptr when refused
  const char* rule;   // a part of the refusal
};

const PathCase kPathCases[] = {
    {"A>B>FILE.DAT", kMyDos, "/A/B/FILE.DAT", ""},
    {"SUB1:X.DAT", kMyDos, "/SUB1/X.DAT", ""},
    {"SUB1:DEEP>X", kMyDos, "/SUB1/DEEP/X", ""},
    {">SUB1>", kMyDos, "/SUB1", ""},
    {"SUB1:", kMyDos, "/SUB1", ""},
    {"A/B:C>D", kMyDos, "/A/B/C/D", ""},
    {"A>B>FILE.DAT", kSparta, "/A/B/FILE.DAT", ""},
    {"A\\B\\FILE", kSparta, "/A/B/FILE", ""},
    {"\\A>B/C", kSparta, "/A/B/C", ""},
    {">", kSparta, "/", ""},
    {"X.DAT", kDos2, "/X.DAT", ""},
    {"SUB1:X.DAT", kDos2, "/SUB1/X.DAT", ""},  // DOS 2.0D then says it has no subdirectories
    // A separator of the other DOS ends a name there on the real one: refused, saying so.
    {"A\\B\\FILE", kMyDos, nullptr,
     "'\\' separates directories on SpartaDOS, not on MyDOS (here '/', ':' or '>')"},
    {"SUB1:X.DAT", kSparta, nullptr,
     "':' separates directories on MyDOS, not on SpartaDOS (here '/', '>' or '\\')"},
    {"A>B:C", kSparta, nullptr, "':' separates directories on MyDOS"},
    // Two separators in a row name no directory.
    {"SUB//A", kMyDos, nullptr, "two '/' in a row"},
    {"SUB>:A", kMyDos, nullptr, "two separators in a row ('>:')"},
    {"A\\>B", kSparta, nullptr, "two separators in a row ('\\>')"},
    // There is no current directory: a path goes from the main one down.
    {"..", kMyDos, nullptr, "bad Atari name \"..\": the directory above is not taken"},
    {"SUB/..", kSparta, nullptr, "the directory above is not taken: an Atari path goes from"},
    {"A>..>B", kSparta, nullptr, "\"..\": the directory above is not taken"},
    {"SUB><", kSparta, nullptr, "\"<\": the directory above is not taken"},
    {"SUB><", kMyDos, nullptr, "'<' cannot be in a name"},
    {"./X.DAT", kMyDos, nullptr, "\".\": this directory is not taken"},
    {"SUB:.", kMyDos, nullptr, "\".\": this directory is not taken"},
    {"...", kMyDos, nullptr, "at most one dot"},
};

TEST(Names, PathsTakeTheSeparatorsOfTheirDos) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(std::string(c.path) + " on kind " + std::to_string(static_cast<int>(c.kind)));
    std::vector<StoredName> steps;
    std::string error;
    const bool taken = ParsePath(c.path, c.kind, kLookUp, steps, error);
    ASSERT_EQ(taken, c.steps != nullptr) << error;
    if (taken) {
      EXPECT_EQ(PathText(steps), c.steps);
    } else {
      EXPECT_NE(error.find(c.rule), std::string::npos) << error;
      EXPECT_NE(error.find(std::string("\"") + c.path + "\""), std::string::npos) << error;
    }
  }
}

TEST(Names, APathStartsWithTheDriveOnlyAsDOrDnColon) {
  const struct {
    const char* path;
    int drive;
    const char* rest;
  } cases[] = {
      {"D1:A>B>FILE.DAT", 1, "A>B>FILE.DAT"},
      {"D:X", 0, "X"},
      {"D2:", 2, ""},
      {"D:", 0, ""},
      {"D9:SUB1:X.DAT", 9, "SUB1:X.DAT"},
      {"SUB1:X.DAT", -1, "SUB1:X.DAT"},
      {"D0:X", -1, "D0:X"},  // no drive: MyDOS's directory D0
      {"D12:X", -1, "D12:X"},
      {"DX:Y", -1, "DX:Y"},
      {"D1X", -1, "D1X"},  // MyDOS's file D1X on the default drive
      {"D", -1, "D"},
      {"", -1, ""},
  };
  for (const auto& c : cases) {
    std::string_view rest;
    EXPECT_EQ(PathDrive(c.path, rest), c.drive) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }
  EXPECT_TRUE(EndsInSeparator("SUB/"));
  EXPECT_TRUE(EndsInSeparator("SUB>"));
  EXPECT_TRUE(EndsInSeparator("SUB:"));
  EXPECT_TRUE(EndsInSeparator("SUB\\"));
  EXPECT_TRUE(EndsInSeparator("D1:"));
  EXPECT_FALSE(EndsInSeparator("SUB"));
  EXPECT_FALSE(EndsInSeparator(""));
}

struct ShortCase {
  const char* pc_name;
  FsKind kind;
  std::vector<std::string> taken;
  const char* name;  // the name made, or nullptr when none is left
};

const ShortCase kShortCases[] = {
    {"adventure.bas", kMyDos, {}, "ADVENTUR.BAS"},
    {"star-trek.bas", kSparta, {}, "STARTREK.BAS"},
    {"game.com", kMyDos, {}, "GAME.COM"},
    {"readme", kSparta, {}, "README"},
    {"archive.tar.gz", kMyDos, {}, "ARCHIVET.GZ"},
    {"notes.text", kMyDos, {}, "NOTES.TEX"},
    {"data.c++", kSparta, {}, "DATA.C"},
    {"data.++", kSparta, {}, "DATA"},
    {".profile", kMyDos, {}, "PROFILE"},
    {"file.", kMyDos, {}, "FILE"},
    {"at@home.txt", kMyDos, {}, "AT@HOME.TXT"},
    {"at@home.txt", kSparta, {}, "ATHOME.TXT"},  // BW-DOS ends a name at '@'
    {"1942.bas", kSparta, {}, "1942.BAS"},
    {"2nd-try.bas", kMyDos, {}, "NDTRY.BAS"},  // no digit first on MyDOS
    {"2nd-try.bas", kDos2, {}, "NDTRY.BAS"},
    {"1942.bas", kMyDos, {}, nullptr},
    {"---.txt", kSparta, {}, nullptr},
    // A clash: the end gives way to the lowest number that is free.
    {"adventure.bas", kMyDos, {"ADVENTUR.BAS"}, "ADVENTU1.BAS"},
    {"adventure.bas", kMyDos, {"ADVENTUR.BAS", "ADVENTU1.BAS", "ADVENTU2.BAS"}, "ADVENTU3.BAS"},
    {"adventure.bas", kMyDos, {"ADVENTU1.BAS"}, "ADVENTUR.BAS"},
    {"adventure", kSparta, {"ADVENTUR.BAS"}, "ADVENTUR"},  // another extension is another name
    {"a.b", kMyDos, {"A.B"}, "A1.B"},
    {"game.com", kSparta, {"GAME.COM", "GAME1.COM"}, "GAME2.COM"},
    {"adventure.bas",
     kMyDos,
     {"ADVENTUR.BAS", "ADVENTU1.BAS", "ADVENTU2.BAS", "ADVENTU3.BAS", "ADVENTU4.BAS",
      "ADVENTU5.BAS", "ADVENTU6.BAS", "ADVENTU7.BAS", "ADVENTU8.BAS", "ADVENTU9.BAS"},
     "ADVENT10.BAS"},
};

TEST(Names, APcNameIsShortenedToANewNameTheDosTakes) {
  for (const ShortCase& c : kShortCases) {
    SCOPED_TRACE(std::string(c.pc_name) + " on kind " + std::to_string(static_cast<int>(c.kind)));
    std::string name, error;
    const bool made = ShortenedName(c.pc_name, c.kind, c.taken, name, error);
    ASSERT_EQ(made, c.name != nullptr) << error;
    if (!made) {
      EXPECT_NE(error.find(std::string("no Atari name is left of \"") + c.pc_name + "\""),
                std::string::npos)
          << error;
      continue;
    }
    EXPECT_EQ(name, c.name);
    // What it makes is a name the DOS takes for a new entry.
    EXPECT_EQ(NameRule(name, c.kind), "");
  }
}

}  // namespace
}  // namespace varnok::dosfs
