// The shipped disk definitions for the flux controller's tools, read as those tools read the
// format: `disk NAME` blocks of `key = value` lines and `tracks LIST FORMAT` blocks, each closed
// by `end`, `#` starting a comment. The values must describe the disks of each density, and
// every track must fit one turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "disk/bios_disk.h"

namespace varnok {
namespace {

struct TracksBlock {
  std::string list;
  std::string format;
  std::map<std::string, std::string> keys;
};

struct DiskBlock {
  std::map<std::string, std::string> keys;
  std::vector<TracksBlock> tracks;
};

struct DiskDefs {
  std::map<std::string, DiskBlock> disks;
  std::string error;  // the first fault, with its line number; empty when the file is sound
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Strict: a key twice, a block left open, a stray `end` or a line outside a block is a fault.
DiskDefs ParseDiskDefs(std::istream& in) {
  DiskDefs defs;
  DiskBlock* disk = nullptr;
  TracksBlock* tracks = nullptr;
  int number = 0;
  auto fail = [&](const std::string& what) {
    defs.error = "line " + std::to_string(number) + ": " + what;
    return defs;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w.size() == 2 && w[0] == "disk" && !disk) {
      if (defs.disks.count(w[1])) return fail("disk " + w[1] + " twice");
      disk = &defs.disks[w[1]];
    } else if (w.size() == 3 && w[0] == "tracks" && disk && !tracks) {
      tracks = &disk->tracks.emplace_back(TracksBlock{w[1], w[2], {}});
    } else if (w.size() == 1 && w[0] == "end" && (disk || tracks)) {
      if (tracks) {
        tracks = nullptr;
      } else {
        disk = nullptr;
      }
    } else if (w.size() == 3 && w[1] == "=" && disk) {
      auto& keys = tracks ? tracks->keys : disk->keys;
      if (!keys.emplace(w[0], w[2]).second) return fail(w[0] + " twice");
    } else {
      return fail("unexpected '" + line + "'");
    }
  }
  if (disk) return fail("a block is not closed by end");
  return defs;
}

DiskDefs ParseText(const std::string& text) {
  std::istringstream in(text);
  return ParseDiskDefs(in);
}

// The physical order the tools lay out: sector `first_id` in slot 0, each next sector
// `interleave` slots on, moving to the next free slot when that one is taken.
std::vector<int> LaidOutOrder(int sectors, int first_id, int interleave) {
  std::vector<std::optional<int>> slots(sectors);
  int pos = 0;
  for (int i = 0; i < sectors; ++i) {
    while (slots[pos]) pos = (pos + 1) % sectors;
    slots[pos] = first_id + i;
    pos = (pos + interleave) % sectors;
  }
  std::vector<int> order;
  for (const auto& s : slots) order.push_back(*s);
  return order;
}

// Equal as rings: the tools and the format may start the track at different sectors.
bool SameRing(std::vector<int> a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t turn = 0; turn < a.size(); ++turn) {
    if (a == b) return true;
    std::rotate(a.begin(), a.begin() + 1, a.end());
  }
  return false;
}

int Number(const std::map<std::string, std::string>& keys, const std::string& key, int fallback) {
  const auto found = keys.find(key);
  return found == keys.end() ? fallback : std::stoi(found->second);
}

// One turn in bytes of MFM cells: `rate` kbit/s at `rpm` (the tools' default 300).
int TurnBytes(const std::map<std::string, std::string>& keys) {
  return Number(keys, "rate", 0) * 1000 / 8 * 60 / Number(keys, "rpm", 300);
}

// What a recording lays before each field, and the tools' defaults for its gaps.
struct Recording {
  int sync;  // bytes of sync before each mark
  int mark;  // bytes of each mark
  int gap4a, gap1, gap2;
};
constexpr Recording kMfm = {12, 4, 80, 50, 22};  // three A1h sync marks and the mark byte
constexpr Recording kFm = {6, 1, 40, 26, 11};

// The bytes of an ibm.mfm or ibm.fm track as the tools lay it out, with their defaults for what
// the block leaves out: gap4a, the index mark (sync + mark + gap1) unless iam = no, per sector
// an ID field (sync + mark + 4 + 2 CRC + gap2) and a data field (sync + mark + bps + 2 CRC +
// gap3), and the pre-index gap, at least 1% of the turn less one gap3.
int TrackBytes(const std::map<std::string, std::string>& keys, const std::string& format) {
  EXPECT_TRUE(format == "ibm.mfm" || format == "ibm.fm") << format;
  const Recording& r = format == "ibm.fm" ? kFm : kMfm;
  const std::string iam = keys.count("iam") ? keys.at("iam") : "yes";
  EXPECT_TRUE(iam == "yes" || iam == "no") << "iam = " << iam;
  const bool index_mark = iam != "no";
  const int gap3 = std::stoi(keys.at("gap3"));  // its default depends on the size: always given
  const int id_field = r.sync + r.mark + 4 + 2 + Number(keys, "gap2", r.gap2);
  const int data_field = r.sync + r.mark + std::stoi(keys.at("bps")) + 2 + gap3;
  return Number(keys, "gap4a", r.gap4a) +
         (index_mark ? r.sync + r.mark + Number(keys, "gap1", r.gap1) : 0) +
         std::stoi(keys.at("secs")) * (id_field + data_field) +
         std::max(0, TurnBytes(keys) / 100 - gap3);
}
int TrackBytes(const std::map<std::string, std::string>& keys) {
  return TrackBytes(keys, "ibm.mfm");
}

std::vector<int> FormatOrder() {
  return {kInterleaveTable.begin(), kInterleaveTable.end() - 1};  // without the end mark
}

TEST(DiskDefsParser, FindsTheFaultsOfABrokenFile) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {
           Case{"disk a\n cyls = 40\n", "line 2: a block is not closed by end"},
           Case{"disk a\n tracks * ibm.mfm\n secs = 18\nend\n",
                "line 4: a block is not closed by end"},
           Case{"end\n", "line 1: unexpected 'end'"},
           Case{"cyls = 40\n", "line 1: unexpected 'cyls = 40'"},
           Case{"disk a\n cyls = 40\n cyls = 80\nend\n", "line 3: cyls twice"},
           Case{"disk a\nend\ndisk a\nend\n", "line 3: disk a twice"},
           Case{"disk a\n disk b\nend\n", "line 2: unexpected ' disk b'"},
       }) {
    EXPECT_EQ(ParseText(c.text).error, c.error) << c.text;
  }
  const DiskDefs sound =
      ParseText("# c\ndisk a # here\n cyls = 40\n tracks 0-1 ibm.mfm\n  secs = 9\n end\nend\n");
  EXPECT_EQ(sound.error, "");
  ASSERT_EQ(sound.disks.count("a"), 1u);
  EXPECT_EQ(sound.disks.at("a").keys.at("cyls"), "40");
  ASSERT_EQ(sound.disks.at("a").tracks.size(), 1u);
  EXPECT_EQ(sound.disks.at("a").tracks[0].list, "0-1");
  EXPECT_EQ(sound.disks.at("a").tracks[0].keys.at("secs"), "9");
}

TEST(DiskDefsParser, LaidOutOrderFollowsTheInterleave) {
  EXPECT_EQ(LaidOutOrder(4, 1, 1), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(LaidOutOrder(5, 1, 2), (std::vector<int>{1, 4, 2, 5, 3}));
  EXPECT_EQ(LaidOutOrder(6, 1, 2), (std::vector<int>{1, 4, 2, 5, 3, 6})) << "taken slots skipped";
  EXPECT_TRUE(SameRing({1, 2, 3}, {3, 1, 2}));
  EXPECT_FALSE(SameRing({1, 2, 3}, {1, 3, 2}));
}

TEST(DiskDefsParser, TrackBytesAddUpAsTheToolsLayTheTrackOut) {
  using Keys = std::map<std::string, std::string>;
  struct Case {
    Keys keys;
    int turn;
    int track;
  };
  const Keys atari = {{"secs", "18"}, {"bps", "256"}, {"gap3", "24"}, {"rate", "250"}};
  auto with = [](Keys keys, const Keys& more) {
    for (const auto& [key, value] : more) keys[key] = value;
    return keys;
  };
  for (const Case& c : {
           Case{atari, 6250, 80 + 66 + 18 * 342 + 38},  // the tools' defaults: 6340
           Case{with(atari, {{"iam", "no"}}), 6250, 80 + 18 * 342 + 38},
           Case{with(atari, {{"iam", "yes"}, {"gap1", "10"}}), 6250, 80 + 26 + 18 * 342 + 38},
           Case{with(atari, {{"iam", "no"}, {"gap4a", "40"}, {"gap2", "10"}}), 6250,
                40 + 18 * 330 + 38},
           // A gap3 past 1% of the turn leaves no pre-index gap.
           Case{{{"secs", "9"}, {"bps", "512"}, {"gap3", "84"}, {"rate", "250"}},
                6250,
                80 + 66 + 9 * (44 + 614)},
           Case{with(atari, {{"rate", "300"}, {"rpm", "360"}}), 6250, 80 + 66 + 18 * 342 + 38},
           Case{with(atari, {{"rate", "500"}}), 12500, 80 + 66 + 18 * 342 + 101},
       }) {
    EXPECT_EQ(TurnBytes(c.keys), c.turn);
    EXPECT_EQ(TrackBytes(c.keys), c.track);
  }
}

TEST(DiskDefsParser, FmTracksAddUpAsTheToolsLayThemOut) {
  using Keys = std::map<std::string, std::string>;
  // The IBM 8-inch disk: 26 sectors of 128 bytes at 250 kbit/s and 360 rpm, the tools' gaps.
  const Keys ibm = {
      {"secs", "26"}, {"bps", "128"}, {"gap3", "27"}, {"rate", "250"}, {"rpm", "360"}};
  EXPECT_EQ(TurnBytes(ibm), 5208);
  EXPECT_EQ(TrackBytes(ibm, "ibm.fm"), 40 + 33 + 26 * (24 + 164) + 25);
  Keys no_mark = ibm;
  no_mark["iam"] = "no";
  no_mark["gap2"] = "5";
  EXPECT_EQ(TrackBytes(no_mark, "ibm.fm"), 40 + 26 * (18 + 164) + 25);
  EXPECT_EQ(TrackBytes(ibm, "ibm.mfm"), 80 + 66 + 26 * (44 + 173) + 25) << "MFM's own fields";
}

// The definitions the README names for SD and ED where the tools have their own, as the tools
// define them (the values that are not given are the tools' defaults): atari.130 fits a turn;
// atari.90's index mark and 40-byte gap4a make it 22 bytes longer than one, which the tools
// write about 0.7% fast, and which atari8.sd avoids.
TEST(DiskDefsParser, TheToolsOwnAtariDefinitionsAddUpAsDocumented) {
  using Keys = std::map<std::string, std::string>;
  const Keys atari90 = {{"secs", "18"}, {"bps", "128"}, {"iam", "yes"}, {"gap1", "6"},
                        {"gap3", "17"}, {"id", "1"},    {"cskew", "3"}, {"rate", "130"}};
  Keys atari130 = atari90;
  atari130["secs"] = "26";
  atari130["rate"] = "260";
  EXPECT_EQ(TurnBytes(atari90), 3250);
  EXPECT_EQ(TrackBytes(atari90, "ibm.fm"), 3272) << "40 + 13 + 18 x (24 + 154) + 15";
  EXPECT_EQ(TurnBytes(atari130), 6500);
  EXPECT_EQ(TrackBytes(atari130, "ibm.mfm"), 5532) << "80 + 22 + 26 x (44 + 163) + 48";
  EXPECT_LE(TrackBytes(atari130, "ibm.mfm"), TurnBytes(atari130));
}

DiskDefs ShippedDefs() {
  std::ifstream in(VARNOK_DISKDEFS_FILE);
  EXPECT_TRUE(in) << VARNOK_DISKDEFS_FILE;
  return ParseDiskDefs(in);
}

// Every density's definition, by the names the README gives to --format, each track within one
// turn by the sum its comment shows.
TEST(ShippedDiskDef, NamesADefinitionForEveryDensityAndEachFitsATurn) {
  const DiskDefs defs = ShippedDefs();
  ASSERT_EQ(defs.error, "");
  struct Case {
    const char* name;
    const char* heads;
    const char* format;
    std::map<std::string, std::string> keys;
    int turn;
    int track;
  };
  const std::map<std::string, std::string> dd = {
      {"secs", "18"}, {"bps", "256"},  {"id", "1"},    {"interleave", "15"},
      {"iam", "no"},  {"gap4a", "40"}, {"gap3", "24"}, {"rate", "250"}};
  const Case cases[] = {
      {"atari8.dd", "1", "ibm.mfm", dd, 6250, 6234},
      {"atari8.dsdd", "2", "ibm.mfm", dd, 6250, 6234},
      {"atari8.sd",
       "1",
       "ibm.fm",
       {{"secs", "18"},
        {"bps", "128"},
        {"id", "1"},
        {"cskew", "3"},
        {"iam", "no"},
        {"gap4a", "16"},
        {"gap3", "17"},
        {"rate", "130"}},
       3250,
       3235},
      {"atari8.ed",
       "1",
       "ibm.mfm",
       {{"secs", "26"},
        {"bps", "128"},
        {"id", "1"},
        {"cskew", "3"},
        {"iam", "yes"},
        {"gap1", "6"},
        {"gap3", "17"},
        {"rate", "260"}},
       6500,
       5532},
  };
  EXPECT_EQ(defs.disks.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(defs.disks.count(c.name), 1u);
    const DiskBlock& disk = defs.disks.at(c.name);
    EXPECT_EQ(disk.keys, (std::map<std::string, std::string>{{"cyls", "40"}, {"heads", c.heads}}));
    ASSERT_EQ(disk.tracks.size(), 1u);
    const TracksBlock& tracks = disk.tracks[0];
    EXPECT_EQ(tracks.list, "*");
    EXPECT_EQ(tracks.format, c.format);
    EXPECT_EQ(tracks.keys, c.keys);
    EXPECT_EQ(TurnBytes(tracks.keys), c.turn);
    EXPECT_EQ(TrackBytes(tracks.keys, tracks.format), c.track) << "the sum in the comment";
    EXPECT_LE(TrackBytes(tracks.keys, tracks.format), TurnBytes(tracks.keys))
        << "the track must fit one turn";
  }
  // And whatever else the file defines.
  for (const auto& [name, disk] : defs.disks) {
    for (const TracksBlock& tracks : disk.tracks) {
      EXPECT_LE(TrackBytes(tracks.keys, tracks.format), TurnBytes(tracks.keys)) << name;
    }
  }
}

TEST(ShippedDiskDef, DescribesTheDiskVarnokFormats) {
  const DiskDefs defs = ShippedDefs();
  ASSERT_EQ(defs.error, "");
  ASSERT_EQ(defs.disks.count("atari8.dd"), 1u) << "the name the README gives to --format";
  const DiskBlock& disk = defs.disks.at("atari8.dd");
  EXPECT_EQ(disk.keys, (std::map<std::string, std::string>{{"cyls", "40"}, {"heads", "1"}}));
  ASSERT_EQ(disk.tracks.size(), 1u);
  const TracksBlock& tracks = disk.tracks[0];
  EXPECT_EQ(tracks.list, "*");
  EXPECT_EQ(tracks.format, "ibm.mfm");
  const std::map<std::string, std::string> expected = {
      {"secs", "18"}, {"bps", "256"},  {"id", "1"},    {"interleave", "15"},
      {"iam", "no"},  {"gap4a", "40"}, {"gap3", "24"}, {"rate", "250"}};
  EXPECT_EQ(tracks.keys, expected);
  ASSERT_EQ(tracks.keys.count("interleave"), 1u);
  EXPECT_TRUE(SameRing(LaidOutOrder(18, 1, std::stoi(tracks.keys.at("interleave"))), FormatOrder()))
      << "the tools must lay sectors out in the order varnok's format does";
  // Past one turn the tools write the track faster than the rate to make it fit.
  EXPECT_EQ(TurnBytes(tracks.keys), 6250);
  EXPECT_EQ(TrackBytes(tracks.keys), 6234) << "40 + 18 x (44 + 298) + 38, the sum in the comment";
  EXPECT_LE(TrackBytes(tracks.keys), TurnBytes(tracks.keys)) << "the track must fit one turn";
}

}  // namespace
}  // namespace varnok
