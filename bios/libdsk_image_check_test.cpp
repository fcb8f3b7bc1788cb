#include "bios/libdsk_image_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/libdsk_medium.h"
#include "bios/libdsk_translation.h"
#include "testing/files.h"
#include "testing/seed.h"

namespace disk {
namespace {

using Bytes = std::vector<uint8_t>;
using varnok::testing_support::ReadFile;
using varnok::testing_support::ScratchDir;
using varnok::testing_support::WriteFile;

// One cylinder's layout: `sectors` sectors of 128 << `size_code` bytes, IDs from 1, on each
// of `heads` heads, in FM or MFM.
struct TrackLayout {
  int sectors;
  int size_code;
  bool fm = false;
  int heads = 1;
};
const std::vector<TrackLayout> kAtariTracks(3, TrackLayout{18, 1});

// What MadeByLibDsk writes at byte i of a sector.
uint8_t SectorByte(size_t cylinder, int head, int sector, size_t i) {
  return static_cast<uint8_t>(cylinder * 31 + head * 3 + sector * 7 + i);
}

// The 40 tracks of each Atari density.
struct AtariDensity {
  atari::DiskGeometry geometry;
  TrackLayout track;
};
const AtariDensity kAtariDensities[] = {
    {atari::kSingleDensity, {18, 0, true}},
    {atari::kEnhancedDensity, {26, 0}},
    {atari::kDoubleDensity, {18, 1}},
    {atari::kDoubleSidedDensity, {18, 1, false, 2}},
};

// An image as LibDsk itself writes it: the tracks formatted and every sector written with bytes
// that differ, so that LibDsk stores them all.
Bytes MadeByLibDsk(const ScratchDir& dir, const char* type,
                   const std::vector<TrackLayout>& tracks) {
  const std::string path = dir / (std::string("made.") + type);
  std::remove(path.c_str());
  DSK_PDRIVER drv = nullptr;
  EXPECT_EQ(dsk_creat(&drv, path.c_str(), type, nullptr), DSK_ERR_OK) << type;
  if (drv == nullptr) return {};
  for (size_t c = 0; c < tracks.size(); ++c) {
    const size_t size = size_t{128} << tracks[c].size_code;
    DSK_GEOMETRY geom =
        LibDskGeometry(Geometry{static_cast<int>(size), tracks[c].sectors, 0x2A, 0x50, 0xE5, 1, 1},
                       tracks[c].heads);
    if (tracks[c].fm) geom.dg_fm = RECMODE_FM;
    for (int h = 0; h < tracks[c].heads; ++h) {
      const auto cylinder = static_cast<dsk_pcyl_t>(c);
      const auto head = static_cast<dsk_phead_t>(h);
      std::vector<DSK_FORMAT> ids;
      for (int s = 1; s <= tracks[c].sectors; ++s) {
        ids.push_back({cylinder, head, static_cast<dsk_psect_t>(s), size});
      }
      EXPECT_EQ(dsk_pformat(drv, &geom, cylinder, head, ids.data(), 0xE5), DSK_ERR_OK);
      Bytes data(size);
      for (int s = 1; s <= tracks[c].sectors; ++s) {
        for (size_t i = 0; i < size; ++i) data[i] = SectorByte(c, h, s, i);
        EXPECT_EQ(dsk_pwrite(drv, &geom, data.data(), cylinder, head, static_cast<dsk_psect_t>(s)),
                  DSK_ERR_OK);
      }
    }
  }
  EXPECT_EQ(dsk_close(&drv), DSK_ERR_OK);
  return ReadFile(path);
}

void Poke2(Bytes& b, size_t at, unsigned value) {
  b[at] = static_cast<uint8_t>(value);
  b[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A CopyQM header changed in place must still add up to 0, or LibDsk takes it for no CopyQM.
void FixQmChecksum(Bytes& b) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 132; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[132] = static_cast<uint8_t>(-sum);
}

// The offset of the Track-Info header of cylinder `c` in a CPCEMU image of equal tracks.
size_t TrackAt(const Bytes& b, int c) {
  const bool extended = b[0] == 'E';
  const size_t length = extended ? size_t{b[0x34]} * 256 : size_t{b[0x32]} | (size_t{b[0x33]} << 8);
  return 256 + length * static_cast<size_t>(c);
}
size_t SectorEntry(const Bytes& b, int c, int s) { return TrackAt(b, c) + 0x18 + 8 * s; }

LibDskTarget TargetFor(const std::string& type, const std::string& path) {
  return LibDskTarget{
      path,
      type == "dsk" ? std::vector<std::string>{"dsk", "edsk"} : std::vector<std::string>{type},
      type};
}

// The medium's own open path: the first access opens the image as an operation would.
uint8_t FirstRead(const LibDskTarget& target) {
  auto medium = OpenLibDskMedium(target);
  uint8_t out[256];
  return medium->Read(Geometry{256, 18, 0x2A, 0x50, 0xE5, 1, 1}, 0, 0, 1, out);
}

// Each density in each type LibDsk writes passes the checks and is known as that density, its
// last sector read where that density has it. CopyQM keeps no recording mode, so no FM disk.
TEST(LibDskImageCheck, ImagesOfEveryDensityPassAndAreKnown) {
  ScratchDir dir;
  for (const AtariDensity& density : kAtariDensities) {
    for (const char* type : {"dsk", "edsk", "copyqm", "imd"}) {
      if (density.track.fm && std::string(type) == "copyqm") continue;
      SCOPED_TRACE(std::string(type) + " " + atari::DensityWord(density.geometry));
      const Bytes image =
          MadeByLibDsk(dir, type, std::vector<TrackLayout>(atari::kTracks, density.track));
      EXPECT_EQ(LibDskImageProblem(TargetFor(type, "x").open_types, image), "");
      const LibDskTarget target = TargetFor(type, dir / "image");
      WriteFile(target.path, image);
      EXPECT_EQ(CheckLibDskMedium(target), "");
      auto medium = OpenLibDskMedium(target);
      EXPECT_EQ(medium->AtariGeometry(), std::optional(density.geometry));
      const int last = density.geometry.sectors;
      const atari::CylinderHeadSector at = *atari::CylinderHeadOf(density.geometry, last);
      Bytes out(256);
      ASSERT_EQ(medium->ReadNumbered(last, out.data()), kOk);
      EXPECT_EQ(out[5], SectorByte(size_t(at.cylinder), at.head, at.sector, 5));
      EXPECT_EQ(medium->OperationEnded(), "");
    }
  }
}

TEST(LibDskImageCheck, CrcsAreTheOnesLibDskWrites) {
  ScratchDir dir;
  // A TeleDisk image's header carries the CRC of its first 10 bytes; CopyQM the data's.
  const Bytes tele = MadeByLibDsk(dir, "tele", kAtariTracks);
  ASSERT_GE(tele.size(), 12u);
  EXPECT_EQ(TeleDiskCrc(std::span(tele).first(10)), tele[10] | (tele[11] << 8));
  const Bytes qm = MadeByLibDsk(dir, "copyqm", kAtariTracks);
  ASSERT_GE(qm.size(), 133u);
  ASSERT_NE(qm[0x5C] | qm[0x5D] | qm[0x5E] | qm[0x5F], 0) << "LibDsk wrote no CRC";
  EXPECT_EQ(LibDskImageProblem({"copyqm"}, qm), "");
}

// What LibDsk writes passes, and LibDsk opens it: Atari tracks, a track of more than 29 sectors
// (a longer Track-Info header), mixed sector sizes, a disk with no tracks yet.
TEST(LibDskImageCheck, ImagesLibDskWritesPass) {
  ScratchDir dir;
  const std::vector<std::vector<TrackLayout>> layouts = {
      kAtariTracks, {{30, 0}, {5, 3}, {1, 6}}, {{18, 1}, {9, 2}}, {}};
  for (const char* type : {"dsk", "edsk", "copyqm", "imd"}) {
    for (size_t i = 0; i < layouts.size(); ++i) {
      const bool one_size = std::string(type) == "copyqm" || std::string(type) == "dsk";
      if (one_size && i > 0 && i < layouts.size() - 1) continue;  // one sector size per disk
      const Bytes image = MadeByLibDsk(dir, type, layouts[i]);
      EXPECT_EQ(LibDskImageProblem(TargetFor(type, "x").open_types, image), "")
          << type << " layout " << i;
      WriteFile(dir / "image", image);
      EXPECT_EQ(CheckLibDskMedium(TargetFor(type, dir / "image")), "") << type << " layout " << i;
    }
  }
}

// Damaged images, each made from a good one by a change where LibDsk trusts the file: refused
// at the start-up and at the medium's open, with a message that says what is wrong, and
// never handed to LibDsk (which crashed on each CPCEMU and CopyQM case).
TEST(LibDskImageCheck, DamagedImagesAreRefusedBeforeLibDskReadsThem) {
  ScratchDir dir;
  const Bytes dsk = MadeByLibDsk(dir, "dsk", kAtariTracks);
  const Bytes edsk = MadeByLibDsk(dir, "edsk", kAtariTracks);
  const Bytes qm = MadeByLibDsk(dir, "copyqm", kAtariTracks);
  const Bytes imd = MadeByLibDsk(dir, "imd", kAtariTracks);
  struct Case {
    const char* name;
    const char* type;
    const Bytes& base;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"size code 10h", "dsk", dsk, [](Bytes& b) { b[SectorEntry(b, 1, 0) + 3] = 0x10; },
       "cylinder 1 side 0: sector 1 of 18 has size code 10h (the largest is 7, 16384 bytes)"},
      {"size code 93h", "dsk", dsk, [](Bytes& b) { b[SectorEntry(b, 2, 17) + 3] = 0x93; },
       "cylinder 2 side 0: sector 18 of 18 has size code 93h"},
      {"30 sectors", "dsk", dsk, [](Bytes& b) { b[TrackAt(b, 1) + 0x15] = 30; },
       "cylinder 1 side 0: sector "},
      {"255 sectors", "dsk", dsk, [](Bytes& b) { b[TrackAt(b, 0) + 0x15] = 255; },
       "cylinder 0 side 0: sector "},
      {"short tracks", "dsk", dsk, [](Bytes& b) { Poke2(b, 0x32, 0x100); },
       "cylinder 0 side 0: sector 1 of 18: its 256 bytes of data at offset 256 run past the end "
       "of the 256-byte track"},
      {"three sides", "dsk", dsk, [](Bytes& b) { b[0x31] = 3; }, "the disk header gives 3 sides"},
      {"more tracks than the file", "dsk", dsk, [](Bytes& b) { b[0x30] = 40; },
       "cylinder 3 side 0: its 4864 bytes at offset 14848 run past the end of the 14848-byte "
       "file"},
      {"cut short", "dsk", dsk, [](Bytes& b) { b.resize(b.size() - 100); },
       "cylinder 2 side 0: its 4864 bytes at offset 9984 run past the end"},
      {"no Track-Info", "dsk", dsk, [](Bytes& b) { b[TrackAt(b, 2)] = 'X'; },
       "cylinder 2 side 0: no Track-Info header where the track starts"},
      {"edsk 255 sectors", "edsk", edsk, [](Bytes& b) { b[TrackAt(b, 1) + 0x15] = 255; },
       "a damaged extended CPCEMU image: cylinder 1 side 0: sector "},
      {"edsk size code 19h", "edsk", edsk, [](Bytes& b) { b[SectorEntry(b, 0, 4) + 3] = 0x19; },
       "cylinder 0 side 0: sector 5 of 18 has size code 19h"},
      {"edsk sector longer than its track", "edsk", edsk,
       [](Bytes& b) { Poke2(b, SectorEntry(b, 1, 17) + 6, 0xFFFF); },
       "cylinder 1 side 0: sector 18 of 18: its 65535 bytes of data at offset 4608 run past"},
      {"edsk track of no bytes", "edsk", edsk, [](Bytes& b) { b[0x35] = 0; },
       "cylinder 1 side 0: the disk header gives it no bytes in the file"},
      {"edsk track longer than the file", "edsk", edsk, [](Bytes& b) { b[0x36] = 0xFF; },
       "cylinder 2 side 0: its 65280 bytes at offset 9984 run past the end"},
      {"edsk more tracks than its table", "edsk", edsk,
       [](Bytes& b) {
         b[0x30] = 110;
         b[0x31] = 2;
       },
       "the disk header gives 220 tracks, more than the 204 its table of track sizes holds"},
      {"plain .dsk name, extended inside", "dsk", edsk, [](Bytes& b) { b[0x31] = 9; },
       "a damaged extended CPCEMU image: the disk header gives 9 sides"},
      {"CopyQM data changed", "copyqm", qm, [](Bytes& b) { b[b.size() - 300] ^= 0x01; },
       "a damaged CopyQM image: its data's CRC does not match the header's"},
      {"CopyQM cut short", "copyqm", qm, [](Bytes& b) { b.resize(b.size() / 2); },
       "a damaged CopyQM image: its packed data ends before the disk's 13824 bytes"},
      {"CopyQM comment past the end", "copyqm", qm,
       [](Bytes& b) {
         Poke2(b, 0x6F, 0xFFFF);
         FixQmChecksum(b);
       },
       "a damaged CopyQM image: its 65535-byte comment runs past the end of the file"},
      {"CopyQM of endless sides", "copyqm", qm,
       [](Bytes& b) {
         Poke2(b, 0x12, 0x4000);
         FixQmChecksum(b);
       },
       "a damaged CopyQM image: the header gives 16384 sides of 18 sectors a track"},
      {"squeezed", "imd", imd,
       [](Bytes& b) {
         b[0] = 0x76;
         b[1] = 0xFF;
       },
       "a squeezed (SQ) file: varnok opens only images that are not compressed"},
      {"TeleDisk advanced compression", "imd", imd,
       [](Bytes& b) {
         b[0] = 't';
         b[1] = 'd';
         b[2] = 0;
         Poke2(b, 10, TeleDiskCrc(std::span(b).first(10)));
       },
       "a TeleDisk image packed with its advanced compression: varnok opens only images"},
  };
  for (const Case& c : cases) {
    Bytes image = c.base;
    ASSERT_FALSE(image.empty()) << c.name;
    c.damage(image);
    const LibDskTarget target = TargetFor(c.type, dir / "damaged");
    const std::string problem = LibDskImageProblem(target.open_types, image);
    EXPECT_NE(problem.find(c.message), std::string::npos) << c.name << ": " << problem;
    WriteFile(target.path, image);
    EXPECT_EQ(CheckLibDskMedium(target), target.path + ": " + problem) << c.name;
    EXPECT_EQ(FirstRead(target), kMediaTypeNotFound) << c.name;
    EXPECT_EQ(ReadFile(target.path), image) << c.name << ": the refusal changed the file";
  }
}

// Mutants of good images through the real open path, the start-up's and the medium's, for a
// bounded time: each is refused with a message or opened and read; none may crash LibDsk (the
// sanitizer build also catches LibDsk reading or writing past a buffer it allocated).
// VARNOK_FUZZ_SECONDS sets the time (default 20).
TEST(LibDskImageFuzz, MutantsAreRefusedOrReadNeverCrash) {
  ScratchDir dir;
  struct Seed {
    const char* type;
    Bytes bytes;
    std::vector<size_t> headers;  // where the fields LibDsk trusts lie
  };
  std::vector<Seed> corpus;
  for (const char* type : {"dsk", "edsk"}) {
    for (const auto& layout : std::vector<std::vector<TrackLayout>>{
             kAtariTracks, {{30, 0}, {2, 3}}, {{1, 1}, {4, 2}, {40, 0}}}) {
      if (std::string(type) == "dsk" && layout[0].sectors != layout[1].sectors) continue;
      Seed seed{type, MadeByLibDsk(dir, type, layout), {0}};
      for (size_t at = 256; at + 12 <= seed.bytes.size(); at += 256) {
        if (std::memcmp(&seed.bytes[at], "Track-Info", 10) == 0) seed.headers.push_back(at);
      }
      corpus.push_back(std::move(seed));
    }
  }
  for (const char* type : {"copyqm", "imd"}) {
    corpus.push_back({type, MadeByLibDsk(dir, type, kAtariTracks), {0}});
  }
  // Cylinder 0 and 1 of each density: the numbered access reads the IDs of cylinder 0 first.
  for (const AtariDensity& density : kAtariDensities) {
    for (const char* type : {"edsk", "imd"}) {
      Seed seed{type, MadeByLibDsk(dir, type, std::vector<TrackLayout>(2, density.track)), {0}};
      for (size_t at = 256; at + 12 <= seed.bytes.size(); at += 256) {
        if (std::memcmp(&seed.bytes[at], "Track-Info", 10) == 0) seed.headers.push_back(at);
      }
      corpus.push_back(std::move(seed));
    }
  }
  for (const Seed& seed : corpus) ASSERT_FALSE(seed.bytes.empty()) << seed.type;

  const uint64_t seed_value = varnok::testing_support::TestSeed();
  const char* seconds_text = std::getenv("VARNOK_FUZZ_SECONDS");
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 20;
  const std::string path = dir / "mutant";
  // Printed first: a crash ends the test before it can say anything.
  std::cerr << varnok::testing_support::HowToRepeat(seed_value)
            << "\nthe mutant being tried: " << path << "\n";
  std::mt19937_64 random(seed_value);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  constexpr uint8_t kInteresting[] = {0, 1, 2, 7, 8, 0x10, 0x1D, 0x1E, 0x7F, 0x80, 0x93, 0xFF};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int tried = 0, refused = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const Seed& seed = corpus[below(corpus.size())];
    Bytes b = seed.bytes;
    for (size_t n = 1 + below(4); n > 0; --n) {
      // Mostly the headers' first bytes, where the sizes and counts are; else anywhere.
      const size_t at =
          below(4) != 0
              ? std::min(b.size() - 1, seed.headers[below(seed.headers.size())] + below(0x100))
              : below(b.size());
      switch (below(4)) {
        case 0:
          b[at] = kInteresting[below(sizeof kInteresting)];
          break;
        case 1:
          b[at] = static_cast<uint8_t>(b[at] ^ (1u << below(8)));
          break;
        case 2:
          b[at] = static_cast<uint8_t>(b[at] + 1);
          break;
        default:
          b[at] = static_cast<uint8_t>(random());
          break;
      }
    }
    if (below(10) == 0) b.resize(below(b.size()));
    WriteFile(path, b);
    const LibDskTarget target = TargetFor(seed.type, path);
    const std::string problem = CheckLibDskMedium(target);
    if (!problem.empty()) {
      ++refused;
      EXPECT_EQ(problem.rfind(path + ": ", 0), 0u) << problem;
    } else {
      auto medium = OpenLibDskMedium(target);
      uint8_t out[256];
      for (int c = 0; c < 3; ++c) {
        for (int s = 1; s <= 18; s += 6)
          medium->Read(Geometry{256, 18, 0x2A, 0x50, 0xE5, 1, 1}, c, 0, s, out);
      }
      medium->OperationEnded();
      if (const std::optional<atari::DiskGeometry> g = medium->AtariGeometry()) {
        for (int n : {1, 4, 30, g->sectors}) medium->ReadNumbered(n, out);
      }
    }
    ++tried;
  }
  std::cerr << tried << " mutants, " << refused << " refused\n";
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace disk
