// varnok's empty volumes of every file system, those of double density the ones the shipped
// data files hold: written from tables, one row per field, the same bytes every time.
#include <algorithm>
#include <functional>
#include <span>

#include "dosfs/dosfs.h"
#include "dosfs/file_systems.h"
#include "dosfs/mydos_layout.h"
#include "dosfs/session.h"
#include "dosfs/sparta_volume.h"

namespace varnok::dosfs {

namespace {

// A little-endian number of `size` bytes (1-3) at `offset` in a sector.
struct Field {
  int offset;
  int size;
  uint32_t value;
};

void WriteFields(Sector& s, std::span<const Field> fields) {
  for (const Field& f : fields) {
    for (int i = 0; i < f.size; ++i) s.at(f.offset + i) = (f.value >> (8 * i)) & 0xFF;
  }
}

// The boot sectors 1-3 as the OS loads them to `load_address`, 128 bytes a sector.
using BootArea = std::array<Sector, atari::kBootSectors>;

// Puts machine code at a 6502 address inside the boot sectors.
void WriteBootCode(BootArea& boot, uint32_t load_address, uint32_t address,
                   std::span<const uint8_t> code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const uint32_t at = address + i - load_address;
    boot.at(at / atari::kBootSectorBytes).at(at % atari::kBootSectorBytes) = code[i];
  }
}

// There is no DOS on the disk: the boot returns with the carry set and the OS reports a boot
// error. SEC, RTS.
constexpr uint8_t kFailingBoot[] = {0x38, 0x60};

namespace my = mydos;

constexpr uint32_t kMyDosLoad = 0x0700;
constexpr uint32_t kMyDosBootEntry = 0x0714;  // sector 1, byte 20: where the JMP lands

constexpr Field kMyDosBootSector[] = {
    {my::kBootFlag, 1, 'M'},                                     // MyDOS
    {my::kBootSectors, 1, 3},                                    // sectors 1-3
    {my::kLoadAddress, 2, kMyDosLoad},                           // $0700
    {my::kInitAddress, 2, kMyDosBootEntry + 1},                  // the RTS: DOSINI does nothing
    {my::kBootJump, 1, 0x4C},                                    // JMP
    {my::kBootJumpTarget, 2, kMyDosBootEntry},                   // $0714
    {my::kFileBuffers, 1, 3},                                    // three
    {my::kRamDiskUnit, 1, 0},                                    // no RAM disk
    {my::kDefaultDrive, 1, 1},                                   // D1:
    {my::kDosEnd, 2, kMyDosLoad + 3 * atari::kBootSectorBytes},  // no DOS: $0880
    {my::kDosFlag, 1, 0},                                        // no DOS.SYS
    {my::kDosSector, 2, 4},                                      // where DOS.SYS would start
    {my::kDosLoad, 2, 0},                                        // no DOS.SYS to load
};

namespace sp = sparta;

constexpr uint32_t kSpartaLoad = 0x3000;
constexpr uint32_t kSpartaBootEntry = 0x3080;  // sector 2, byte 0: where the JMP lands

// Where the structures of an empty SpartaDOS volume lie: the bitmap from sector 4, the main
// directory's map and its header right after it, as BW-DOS 1.30's FORMAT lays them out on every
// density (one bitmap sector on SD, DD and DSDD, two on ED). The rest is free but the last
// sector, which BW-DOS never takes and its FORMAT marks used.
struct SpartaLayout {
  int bitmap_sectors;
  int main_map;
  int main_data;
  int first_free;
  int free;
  int data_search;
  int dir_search;
};
constexpr int kFirstBitmapSector = 4;
// Where BW-DOS's FORMAT starts the searches, on every density.
constexpr int kFormatDataSearch = 32;
constexpr int kFormatDirSearch = 4;

SpartaLayout SpartaLayoutOf(atari::DiskGeometry g) {
  SpartaLayout l;
  l.bitmap_sectors = sp::BitmapSectorsFor(g.sectors, g.sector_bytes);
  l.main_map = kFirstBitmapSector + l.bitmap_sectors;
  l.main_data = l.main_map + 1;
  l.first_free = l.main_data + 1;
  l.free = g.sectors - l.first_free;
  if (g == atari::kDoubleDensity) {
    // The double-density volume the shipped data files hold: both searches at the first free
    // sector (BW-DOS's own disks there show it takes them).
    l.data_search = l.dir_search = l.first_free;
  } else {
    l.data_search = std::min(kFormatDataSearch, g.sectors);
    l.dir_search = kFormatDirSearch;
  }
  return l;
}

constexpr Field kSpartaVolumeRecord[] = {
    {sp::kBootFlag, 1, 0x00},                     // no boot flags
    {sp::kBootSectors, 1, 3},                     // sectors 1-3
    {sp::kLoadAddress, 2, kSpartaLoad},           // $3000
    {sp::kInitAddress, 2, kSpartaBootEntry + 1},  // the RTS: DOSINI does nothing
    {sp::kBootJump, 1, 0x4C},                     // JMP
    {sp::kBootJumpTarget, 2, kSpartaBootEntry},   // $3080, whose low byte marks SpartaDOS
    {sp::kFirstBitmap, 2, kFirstBitmapSector},    // sector 4
    {sp::kVersion, 1, sp::kVersion2},             // SpartaDOS 2.x/3.x
    {sp::kSequence, 1, 0x00},                     // a new volume
    {sp::kRandom, 1, 0xA7},                       // fixed, so that every build gives the same bytes
    {sp::kBootFileMap, 2, 0},                     // no boot file
};
constexpr char kVolumeName[sp::kVolumeNameBytes] = {'V', 'A', 'R', 'N', 'O', 'K', ' ', ' '};
constexpr char kMainName[11] = {'M', 'A', 'I', 'N', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void AddBoot(Plan& plan, const BootArea& boot) {
  for (int n = 1; n <= atari::kBootSectors; ++n) plan.writes.push_back({n, boot[n - 1]});
}

// The empty volume of the MyDOS layout on a disk of `g`, of VTOC code `code` and total `total`;
// `usable` tells the sectors a file may take, which start free. Boot flag 'M' for MyDOS, 0 for
// Atari's DOSes.
Plan MyDosLayoutPlan(atari::DiskGeometry g, bool mydos, int code, int total,
                     const std::function<bool(int)>& usable) {
  Plan plan;
  BootArea boot{};
  WriteFields(boot[0], kMyDosBootSector);
  if (!mydos) boot[0][my::kBootFlag] = 0;
  boot[0][my::kLinkOffset] = static_cast<uint8_t>(my::LinkAt(g.sector_bytes));
  WriteBootCode(boot, kMyDosLoad, kMyDosBootEntry, kFailingBoot);
  AddBoot(plan, boot);
  // The VTOC's sectors, 360 first, taken as one run of bytes.
  const int vtoc_sectors = my::VtocSectorCount(code, g.sector_bytes);
  std::vector<Sector> vtoc(static_cast<size_t>(vtoc_sectors));
  vtoc[0][my::kDosCode] = static_cast<uint8_t>(code);
  int free = 0;
  const int bits = mydos ? g.sectors : std::min(g.sectors, atari::kSectors - 1);
  for (int n = 1; n <= bits; ++n) {
    if (!usable(n)) continue;
    const int at = my::kBitmap + n / 8;
    vtoc.at(at / g.sector_bytes).at(at % g.sector_bytes) |= 0x80 >> (n % 8);
    ++free;
  }
  Put16(vtoc[0], my::kTotal, total);
  Put16(vtoc[0], my::kFree, free);
  for (int i = 0; i < vtoc_sectors; ++i) plan.writes.push_back({my::kVtocSector - i, vtoc[i]});
  // Empty directory sectors: the first entry's flag 0 ends the directory.
  for (int n = my::kMainDirectory; n < my::kMainDirectory + my::kDirSectors; ++n) {
    plan.writes.push_back({n, Sector{}});
  }
  return plan;
}

// The sectors of DOS 2's own structures and below 4.
bool Dos2System(int n) {
  return n <= atari::kBootSectors ||
         (n >= my::kVtocSector && n < my::kMainDirectory + my::kDirSectors);
}

Plan SpartaPlan(atari::DiskGeometry g) {
  const SpartaLayout l = SpartaLayoutOf(g);
  Plan plan;
  BootArea boot{};
  WriteFields(boot[0], kSpartaVolumeRecord);
  // On double density: main map 5, total 720, free 713 (7-719), one bitmap sector.
  const Field geometry_fields[] = {
      {sp::kMainDirMap, 2, static_cast<uint32_t>(l.main_map)},
      {sp::kTotalSectors, 2, static_cast<uint32_t>(g.sectors)},
      {sp::kFreeSectors, 2, static_cast<uint32_t>(l.free)},
      {sp::kBitmapSectors, 1, static_cast<uint32_t>(l.bitmap_sectors)},
      {sp::kDataSearch, 2, static_cast<uint32_t>(l.data_search)},
      {sp::kDirSearch, 2, static_cast<uint32_t>(l.dir_search)},
      // 40 tracks; bit 7 for two sides, as BW-DOS's FORMAT marks the XF551's disk.
      {sp::kTracks, 1, atari::kTracks | (g == atari::kDoubleSidedDensity ? sp::kTwoSides : 0u)},
      {sp::kSectorSizeCode, 1, g.sector_bytes == 128 ? sp::kSizeCode128 : sp::kSizeCode256},
  };
  WriteFields(boot[0], geometry_fields);
  std::copy(std::begin(kVolumeName), std::end(kVolumeName), boot[0].begin() + sp::kVolumeName);
  WriteBootCode(boot, kSpartaLoad, kSpartaBootEntry, kFailingBoot);
  AddBoot(plan, boot);
  sp::Bitmap bitmap;
  bitmap.first = kFirstBitmapSector;
  bitmap.bits_per_sector = 8 * g.sector_bytes;
  bitmap.sectors.resize(static_cast<size_t>(l.bitmap_sectors));
  for (int n = l.first_free; n < g.sectors; ++n) bitmap.Set(n, true);
  for (int i = 0; i < l.bitmap_sectors; ++i) {
    plan.writes.push_back({kFirstBitmapSector + i, bitmap.sectors[static_cast<size_t>(i)]});
  }
  Sector map{};
  Put16(map, sp::kMapEntries, l.main_data);
  plan.writes.push_back({l.main_map, map});
  Sector header{};
  header[sp::kStatus] = sp::kHeaderStatus;       // parent map 0: this is the main directory
  Put24(header, sp::kLength, sp::kRecordBytes);  // the header alone
  std::copy(std::begin(kMainName), std::end(kMainName), header.begin() + sp::kName);
  plan.writes.push_back({l.main_data, header});
  return plan;
}

}  // namespace

bool mydos::BlankVolume(atari::DiskGeometry g, Plan& plan, std::string& why) {
  if (g.sectors < my::kMainDirectory + my::kDirSectors) {
    why = "a MyDOS volume needs its directory in sectors 361-368, and " + atari::GeometryText(g) +
          " has too few sectors";
    return false;
  }
  const int code = my::MyDosCode(g);
  const int first_vtoc = my::kVtocSector - my::VtocSectorCount(code, g.sector_bytes) + 1;
  plan = MyDosLayoutPlan(g, true, code, my::MyDosTotal(g), [first_vtoc](int n) {
    return n > atari::kBootSectors && (n < first_vtoc || n >= my::kMainDirectory + my::kDirSectors);
  });
  return true;
}

bool mydos::BlankDos2Volume(atari::DiskGeometry g, Plan& plan, std::string& why) {
  if (g.sectors != atari::kSectors) {
    why = "Atari DOS 2.0S and 2.0D volumes have 720 sectors, not " + atari::GeometryText(g);
    return false;
  }
  plan = MyDosLayoutPlan(g, false, my::kDos2Code, my::kDos2Total,
                         [](int n) { return n < atari::kSectors && !Dos2System(n); });
  return true;
}

bool mydos::BlankDos25Volume(atari::DiskGeometry g, Plan& plan, std::string& why) {
  if (g != my::kDos25Geometry) {
    why = "Atari DOS 2.5 volumes are enhanced density (1040x128), not " + atari::GeometryText(g);
    return false;
  }
  auto usable = [](int n) { return n <= my::kDos25Last && n != my::kVtoc2First && !Dos2System(n); };
  plan = MyDosLayoutPlan(g, false, my::kDos2Code, my::kDos25Total, usable);
  // The VTOC2: sectors 720-1023 and their free count, and a copy of the VTOC's bitmap of 48-719.
  const Sector& vtoc = plan.writes.at(atari::kBootSectors).bytes;
  Sector vtoc2{};
  std::copy_n(vtoc.begin() + my::kVtoc2CopyFrom, my::kVtoc2CopyBytes,
              vtoc2.begin() + my::kVtoc2Copy);
  int free = 0;
  for (int n = my::kVtoc2First; n <= my::kDos25Last; ++n) {
    if (!usable(n)) continue;
    vtoc2.at(my::kVtoc2Bitmap + (n - my::kVtoc2First) / 8) |= 0x80 >> (n % 8);
    ++free;
  }
  Put16(vtoc2, my::kVtoc2Free, free);
  plan.writes.push_back({my::kVtoc2Sector, vtoc2});
  return true;
}

bool sparta::BlankVolume(atari::DiskGeometry g, Plan& plan, std::string& why) {
  if (!atari::Valid(g)) {
    why = "no SpartaDOS volume has the geometry " + atari::GeometryText(g);
    return false;
  }
  // The boot sectors, the bitmap, the main directory and a last sector to keep used.
  const int least = SpartaLayoutOf(g).first_free;
  if (g.sectors < least) {
    why = "a SpartaDOS volume needs at least " + std::to_string(least) + " sectors, not " +
          atari::GeometryText(g);
    return false;
  }
  plan = SpartaPlan(g);
  return true;
}

Outcome WriteBlankVolume(SectorStore& store, FsKind kind, const Hooks& hooks) {
  const FileSystemKind* row = KindOf(kind);
  if (row == nullptr || row->blank_volume == nullptr) {
    return Refusal(Error::kNotWritable, "varnok writes blank MyDOS and SpartaDOS volumes only");
  }
  Session session(store, hooks);
  Plan plan;
  std::string why;
  if (!row->blank_volume(session.geometry, plan, why)) return Refusal(Error::kNotWritable, why);
  plan.commit = plan.writes.size() - 1;
  Describe(plan, "the blank volume", "written");
  int writes = 0;
  return Execute(session, plan, writes);
}

}  // namespace varnok::dosfs
