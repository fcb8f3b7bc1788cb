/*
 * Builds new contents for a volume's sectors 1-3 so that they boot one of its files, and reads
 * those sectors back to tell what they boot. WriteBootLoader and WriteDosBootSectors take the same
 * path: check the volume, refuse an unsound or read-only one, find the file, assemble the sectors
 * in memory and hand them to WriteBootSectors, so a refusal leaves the disk untouched. Bytes of
 * sector 1 that belong to the volume are read from the disk and laid over the new code.
 * DescribeBoot goes the other way: it recognizes the code, takes the start sector from it and
 * looks for a file of the check report that starts there.
 */
#include "dosfs/boot.h"

#include <algorithm>
#include <optional>

#include "atari/boot/boot_image.h"
#include "dosfs/little_endian.h"
#include "dosfs/names.h"
#include "dosfs/session.h"

namespace varnok::dosfs {

namespace {

using BootArea = std::array<Sector, 3>;
constexpr int kBootBytes = atari::kBootSectorBytes;  // 128 a boot sector

// Treats the three sectors as one run of 128-byte pieces: offset 130 is byte 2 of sector 2. An
// offset past the third piece throws from at() instead of touching other memory.
uint8_t& AreaByte(BootArea& area, int at) { return area.at(at / kBootBytes).at(at % kBootBytes); }
uint8_t AreaByte(const BootArea& area, int at) {
  return area.at(at / kBootBytes).at(at % kBootBytes);
}

// The volume's own bytes of sector 1 the loader keeps: SpartaDOS's volume record past the boot
// header, MyDOS's and DOS 2's fields.
constexpr int kKeptFrom = 9;
constexpr int kSpartaKeptTo = 47;
// Both ends are inclusive. DOS 2's own JMP goes to $0714, byte 20 of an area loaded at $0700, so
// 19 is the last byte before that code.
constexpr int kMyDosKeptTo = 19;
constexpr int kSequenceNumber = 38;  // SpartaDOS: one up with every change

// MyDOS's and DOS 2's boot sector fields (their DOS.SYS loader's).
constexpr int kDosFlag = 14;  // 0 no DOS.SYS, 1 on 128-byte sectors, 2 on 256-byte ones
// Low byte here, high byte in the next one.
constexpr int kDosSysSector = 15;
constexpr int kLinkOffset = 17;
constexpr uint8_t kDosBootHeader[] = {0x03, 0x00, 0x07};  // 3 sectors at $0700 (bytes 1-3)
constexpr uint8_t kDosBootJump[] = {0x4C, 0x14, 0x07};    // JMP $0714 (bytes 6-8)
// Their DOS.SYS loop's link test: LDA (FMSZPG),Y / AND #$03, whose operand "write DOS files"
// sets to FFh for a DOS.SYS with 16-bit links.
constexpr uint8_t kLinkTest[] = {0xB1, 0x43, 0x29};

// The bytes of the loader varnok patches or keeps, which tell nothing of whose it is.
bool VolumeOrPatched(int at) {
  // Must cover each byte LoaderSectors changes after copying the image. If a patch is added there
  // and not here, IsOurLoader no longer knows varnok's own loader. The wider SpartaDOS range is
  // skipped whatever the volume, since the kind is not known here.
  const boot::LoaderPatches& p = boot::Patches();
  if (at == 0 || (at >= kKeptFrom && at <= kSpartaKeptTo)) return true;
  for (int word : {p.next, p.left, p.next_sector})
    if (at == word || at == word + 1) return true;
  for (int byte : {p.size_lo, p.size_hi, p.link_at, p.link_mask, p.last_end})
    if (at == byte) return true;
  return false;
}

// Takes the first 128 bytes of each sector; whatever a longer sector holds beyond them is no part
// of the boot area.
BootArea AreaOf(const Sector& s1, const Sector& s2, const Sector& s3) {
  BootArea a{};
  for (int i = 0; i < kBootBytes; ++i) {
    a[0][i] = s1[i];
    a[1][i] = s2[i];
    a[2][i] = s3[i];
  }
  return a;
}

// One differing byte outside the skipped ones is enough to make this some other boot code.
bool IsOurLoader(const BootArea& area) {
  const auto image = boot::LoaderImage();
  for (int at = 0; at < boot::kLoaderBytes; ++at)
    if (!VolumeOrPatched(at) && AreaByte(area, at) != image[static_cast<size_t>(at)]) return false;
  return true;
}

// The kinds that share the boot sector fields, the linked files and the directory flags read
// below.
bool IsMyDosFamily(FsKind kind) {
  return kind == FsKind::kMyDos || kind == FsKind::kAtariDos2 || kind == FsKind::kAtariDos25;
}

// Byte 0 is left out because it varies with the volume, 'M' on an empty MyDOS one and 0 on
// Atari's. The init address in bytes 4-5 is not compared either.
bool HasDosBootHeader(const Sector& first) {
  return std::equal(std::begin(kDosBootHeader), std::end(kDosBootHeader), first.begin() + 1) &&
         std::equal(std::begin(kDosBootJump), std::end(kDosBootJump), first.begin() + 6);
}

// The code the boot jumps to returns at once with the carry set (varnok's empty volumes).
bool FailsAtOnce(const BootArea& area) {
  if (AreaByte(area, 6) != 0x4C) return false;
  // The jump's address less the load address gives an offset in the area: $0714 - $0700 = 20 on an
  // empty MyDOS volume, $3080 - $3000 = 128 on an empty SpartaDOS one, which is sector 2, byte 0.
  const int load = AreaByte(area, 2) | AreaByte(area, 3) << 8;
  const int target = (AreaByte(area, 7) | AreaByte(area, 8) << 8) - load;
  // Both code bytes must lie inside the area; a jump to anywhere else cannot be judged and counts
  // as real code.
  if (target < 0 || target + 1 >= boot::kLoaderBytes) return false;
  return AreaByte(area, target) == 0x38 && AreaByte(area, target + 1) == 0x60;
}

// The live file whose first sector (MyDOS) or first map (SpartaDOS) is `first`.
const CheckedFile* FileStartingAt(const CheckReport& report, int first) {
  for (const CheckedFile& f : report.files)
    if (!f.directory && !f.sectors.empty() && f.sectors.front() == first) return &f;
  return nullptr;
}

const CheckedFile* FileAt(const CheckReport& report, const std::string& path) {
  for (const CheckedFile& f : report.files)
    if (f.path == path) return &f;
  return nullptr;
}

// Expects a path with a leading slash: "/DOS.SYS" gives "/", "/A/B" gives "/A".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A change refused: the report's first problem, or why the kind is not written.
std::optional<Outcome> RefusedVolume(const CheckReport& report) {
  // Asked first, as with no volume recognized the outcome of identifying it says more than a list
  // of problems would.
  if (report.volume.kind == FsKind::kNone) return report.volume.outcome;
  if (!report.sound())
    return Refusal(Error::kNotSound, "the volume has problems (" + report.problems.front() +
                                         "); nothing is written: run check");
  if (!report.volume.writable)
    return Refusal(Error::kNotWritable, report.volume.fs_name + " volumes are only read");
  return std::nullopt;
}

// The MyDOS directory entry flags of `path`'s file, from its directory's sectors.
std::optional<uint8_t> MyDosFlags(SectorStore& store, const CheckReport& report,
                                  const std::string& path, int slot) {
  // The main directory starts at sector 361; a subdirectory's start comes from the check report.
  int first = 361;
  const std::string parent = ParentOf(path);
  if (parent != "/") {
    const CheckedFile* dir = FileAt(report, parent);
    if (dir == nullptr || dir->sectors.empty()) return std::nullopt;
    first = dir->sectors.front();
  }
  Sector s{};
  // A directory is a run of consecutive sectors with eight 16-byte entries in each, whatever the
  // sector size. Slot 10 is in the second sector at byte 32, and the entry's first byte is its
  // flags.
  if (store.Read(first + slot / 8, s) != 0) return std::nullopt;
  return s[static_cast<size_t>(16 * (slot % 8))];
}

// The number of map sectors of a SpartaDOS file, walking its maps' links.
int MapCount(SectorStore& store, int first_map, int limit) {
  int count = 0;
  // Bytes 0-1 of a map sector name the next map, 0 ending the chain. The limit ends the walk on a
  // chain that loops; a failed read gives -1.
  for (int n = first_map; n != 0 && count < limit; ++count) {
    Sector s{};
    if (store.Read(n, s) != 0) return -1;
    n = static_cast<int>(Get16(s, 0));
  }
  return count;
}

// `file` points into the CheckReport given to FindFile, so that report must outlive this. It is
// null unless `outcome` is ok.
struct FoundFile {
  Outcome outcome;
  std::string path;
  const CheckedFile* file = nullptr;
  int slot = 0;
};

FoundFile FindFile(SectorStore& store, const CheckReport& report, std::string_view path,
                   const Hooks& hooks) {
  FoundFile found;
  std::vector<StoredName> steps;
  std::string error;
  if (!ParsePath(path, report.volume.kind, NameUse::kLookUp, steps, error)) {
    found.outcome = Refusal(Error::kBadName, error);
    return found;
  }
  // The read resolves the path on the disk and supplies the directory slot, which MyDosFlags needs
  // later.
  const FileRead read = ReadFile(store, path, hooks);
  if (!read.outcome.ok()) {
    found.outcome = read.outcome;
    return found;
  }
  found.path = PathText(steps);
  found.file = FileAt(report, found.path);
  // A path can be readable and still not match a report entry's text; it is refused, since the
  // sectors and bytes to boot come from that entry.
  if (found.file == nullptr) {
    found.outcome = Refusal(Error::kNotFound, std::string(path) + ": name the file by its name");
    return found;
  }
  found.slot = read.entry.slot;
  return found;
}

}  // namespace

std::string BinaryLoadProblem(std::span<const uint8_t> bytes) {
  // Does no bounds check of its own: each use must first make sure that two bytes are left at
  // `at`.
  const auto word = [&bytes](size_t at) { return bytes[at] | bytes[at + 1] << 8; };
  if (bytes.size() < 2 || word(0) != 0xFFFF) return "it does not start with FFFFh";
  size_t at = 2;
  int segments = 0;
  while (at < bytes.size()) {
    // Tested before the four-byte header, so a lone $FFFF at the very end of the file passes.
    if (bytes.size() - at >= 2 && word(at) == 0xFFFF) {
      at += 2;
      continue;
    }
    if (bytes.size() - at < 4)
      return "its segment header at byte " + std::to_string(at) + " is cut short";
    const int start = word(at), end = word(at + 2);
    if (end < start) return "its segment at byte " + std::to_string(at) + " ends before it starts";
    if (end == 0xFFFF) return "its segment at byte " + std::to_string(at) + " ends at FFFFh";
    // Two ranges overlap when each starts no later than the other ends. With the loader at
    // $0700-$0A87, a segment $0A00-$0B00 is refused and one starting at $0A88 is not.
    if (start <= boot::kLoaderLast && end >= boot::kLoaderFirst)
      return "its segment " + Hex(static_cast<uint32_t>(start)) + "-" +
             Hex(static_cast<uint32_t>(end)) + " loads over the boot loader (" +
             Hex(boot::kLoaderFirst) + "-" + Hex(boot::kLoaderLast) + ")";
    // The end address is inclusive: $2000-$2002 holds 3 bytes, so the next header is 7 bytes after
    // this one.
    const size_t length = static_cast<size_t>(end - start + 1);
    // Subtracting is sound because at least four bytes are known to be left; the unsigned result
    // cannot wrap.
    if (bytes.size() - at - 4 < length)
      return "its segment at byte " + std::to_string(at) + " runs past the end of the file";
    at += 4 + length;
    ++segments;
  }
  if (segments == 0) return "it holds no segment";
  return {};
}

std::array<Sector, 3> LoaderSectors(const LoaderTarget& t, const Sector& volume_first,
                                    bool sparta) {
  const boot::LoaderPatches& p = boot::Patches();
  const auto image = boot::LoaderImage();
  BootArea area{};
  // The order matters: the loader's image first, then the volume's bytes over it, then the patches
  // for this file.
  for (int at = 0; at < boot::kLoaderBytes; ++at)
    AreaByte(area, at) = image[static_cast<size_t>(at)];
  AreaByte(area, 0) = volume_first[0];
  for (int at = kKeptFrom; at <= (sparta ? kSpartaKeptTo : kMyDosKeptTo); ++at)
    AreaByte(area, at) = volume_first[static_cast<size_t>(at)];
  const auto put_word = [&area](int at, int value) {
    AreaByte(area, at) = static_cast<uint8_t>(value & 0xFF);
    AreaByte(area, at + 1) = static_cast<uint8_t>(value >> 8 & 0xFF);
  };
  put_word(p.next, t.first);
  // The loader has two ways to find the next sector, through maps or through links; this selects
  // the one for the file.
  put_word(p.next_sector, t.maps ? p.next_mapped : p.next_linked);
  AreaByte(area, p.size_lo) = static_cast<uint8_t>(t.sector_bytes & 0xFF);
  AreaByte(area, p.size_hi) = static_cast<uint8_t>(t.sector_bytes >> 8);
  AreaByte(area, p.link_at) = static_cast<uint8_t>(t.sector_bytes - 3);
  // Applied to the link's high byte: 03h keeps the top two bits of a 10-bit sector number, whose
  // other bits belong to the file number, and FFh keeps a full 16-bit link.
  AreaByte(area, p.link_mask) = t.wide_links ? 0xFF : 0x03;
  if (t.maps) {
    // Rounded up, and stored negated as 16 bits: 600 bytes in 256-byte sectors are 3 sectors,
    // written as FFFDh.
    const int64_t sectors = (t.length + t.sector_bytes - 1) / t.sector_bytes;
    put_word(p.left, static_cast<int>(-sectors & 0xFFFF));
    // The bytes used in the last sector: 600 - 2 * 256 = 88. A last sector that is full gives 256,
    // stored as 0.
    AreaByte(area, p.last_end) =
        static_cast<uint8_t>((t.length - (sectors - 1) * t.sector_bytes) & 0xFF);
  }
  return area;
}

Outcome WriteBootSectors(SectorStore& store, const std::array<Sector, 3>& sectors, int& writes,
                         const Hooks& hooks) {
  if (hooks.planned) hooks.planned(3);
  // The one point where a stop is honoured; once the run of three has begun it is not interrupted.
  if (hooks.stop && hooks.stop()) {
    Outcome o = Refusal(Error::kStopped, "stopped");
    o.what_stays = "the boot sectors were not written, and the volume is as it was";
    return o;
  }
  const int status = store.WriteRun(1, sectors);
  // Set whether or not the write succeeded, so it counts sectors attempted; a stop leaves the
  // caller's value alone.
  writes = 3;
  if (hooks.transfer_done)
    for (int n = 1; n <= 3; ++n) hooks.transfer_done(n, true, status);
  Outcome o;
  if (status == 0) return o;
  o.sector = 1;
  o.status = status;
  // The drive refused the write outright, so disk_changed stays unset, unlike the failure below.
  if (status == 0x03) {
    o.error = Error::kWriteProtected;
    o.message = "the disk is write-protected; nothing was written";
    return o;
  }
  o.error = Error::kWriteFailed;
  o.disk_changed = true;
  o.message = "the boot sectors could not be written (status " +
              Hex(static_cast<uint32_t>(status)) + "): they may hold the old boot or the new one";
  return o;
}

BootChange WriteBootLoader(SectorStore& store, std::string_view path, const Hooks& hooks) {
  BootChange change;
  const CheckReport report = Check(store, hooks);
  if (const std::optional<Outcome> refused = RefusedVolume(report)) {
    change.outcome = *refused;
    return change;
  }
  const FoundFile found = FindFile(store, report, path, hooks);
  if (!found.outcome.ok()) {
    change.outcome = found.outcome;
    return change;
  }
  const CheckedFile& file = *found.file;
  if (const std::string problem = BinaryLoadProblem(file.bytes); !problem.empty()) {
    change.outcome = Refusal(Error::kBadName,
                             found.path + " is no binary load file the boot can load: " + problem);
    return change;
  }
  const Identity& id = report.volume;
  LoaderTarget target;
  target.sector_bytes = id.geometry.sector_bytes;
  target.first = file.sectors.front();
  target.length = static_cast<int64_t>(file.bytes.size());
  if (id.kind == FsKind::kSpartaDos) {
    target.maps = true;
    const int data =
        static_cast<int>((target.length + target.sector_bytes - 1) / target.sector_bytes);
    // The report's sector list holds maps and data together, so its size also bounds the walk.
    const int maps = MapCount(store, target.first, static_cast<int>(file.sectors.size()));
    // A 600-byte file in 256-byte sectors needs 3 data sectors, so with one map the list must hold
    // 4. Fewer means that a map slot is 0 and stands for a sector never stored.
    if (maps < 0 || static_cast<int>(file.sectors.size()) - maps != data) {
      change.outcome =
          Refusal(Error::kBrokenFile,
                  found.path + " has empty map slots (sparse sectors), which the boot cannot load");
      return change;
    }
  } else {
    const std::optional<uint8_t> flags = MyDosFlags(store, report, found.path, found.slot);
    if (!flags) {
      change.outcome =
          Refusal(Error::kReadFailed, found.path + ": its directory entry cannot be read");
      return change;
    }
    target.wide_links = (*flags & 0x04) != 0;
  }
  Sector first{};
  if (const int status = store.Read(1, first); status != 0) {
    change.outcome = Refusal(Error::kReadFailed, "sector 1 cannot be read (status " +
                                                     Hex(static_cast<uint32_t>(status)) + ")");
    return change;
  }
  const bool sparta = id.kind == FsKind::kSpartaDos;
  // Raised in the copy of sector 1; byte 38 lies in the kept range 9-47, so LoaderSectors carries
  // it into the new boot sector.
  if (sparta) ++first[kSequenceNumber];
  change.outcome =
      WriteBootSectors(store, LoaderSectors(target, first, sparta), change.writes, hooks);
  if (change.outcome.ok()) change.file = found.path;
  return change;
}

BootChange WriteDosBootSectors(SectorStore& store, const AtariDisk& bootable, const Hooks& hooks) {
  BootChange change;
  const CheckReport report = Check(store, hooks);
  if (const std::optional<Outcome> refused = RefusedVolume(report)) {
    change.outcome = *refused;
    return change;
  }
  const Identity& id = report.volume;
  if (!IsMyDosFamily(id.kind)) {
    change.outcome =
        Refusal(Error::kNoVolume, "--sectors-from takes a MyDOS or Atari DOS 2 volume; this is " +
                                      id.fs_name + ": boot a binary load file");
    return change;
  }
  const Sector& from = At(bootable, 1);
  // `bootable` is const, so the store is opened on a copy.
  AtariDisk source = bootable;
  MemoryStore source_store(source);
  const Identity source_id = Identify(source_store);
  // A source whose DOS flag is 0 has the right header but boots no DOS.SYS, so its sectors are of
  // no use here.
  if (!IsMyDosFamily(source_id.kind) || !HasDosBootHeader(from) || from[kDosFlag] == 0) {
    change.outcome = Refusal(
        Error::kNoVolume, "the boot sectors given are not those of a bootable MyDOS or DOS 2 disk");
    return change;
  }
  const FoundFile found = FindFile(store, report, "DOS.SYS", hooks);
  if (!found.outcome.ok()) {
    change.outcome = found.outcome.error == Error::kNotFound
                         ? Refusal(Error::kNotFound, "the volume holds no /DOS.SYS to boot")
                         : found.outcome;
    return change;
  }
  const std::optional<uint8_t> flags = MyDosFlags(store, report, found.path, found.slot);
  if (!flags) {
    change.outcome = Refusal(Error::kReadFailed, "/DOS.SYS: its directory entry cannot be read");
    return change;
  }
  BootArea area{};
  for (int n = 0; n < 3; ++n) area[static_cast<size_t>(n)] = At(bootable, n + 1);
  // Clears what a longer source sector held past the 128 boot bytes, so it does not reach the
  // target disk.
  for (Sector& s : area) std::fill(s.begin() + kBootBytes, s.end(), 0);
  Sector first{};
  if (const int status = store.Read(1, first); status != 0) {
    change.outcome = Refusal(Error::kReadFailed, "sector 1 cannot be read (status " +
                                                     Hex(static_cast<uint32_t>(status)) + ")");
    return change;
  }
  const int bytes = id.geometry.sector_bytes;
  AreaByte(area, 0) = first[0];
  AreaByte(area, kDosFlag) = bytes == 128 ? 1 : 2;
  AreaByte(area, kDosSysSector) = static_cast<uint8_t>(found.file->sectors.front() & 0xFF);
  AreaByte(area, kDosSysSector + 1) = static_cast<uint8_t>(found.file->sectors.front() >> 8);
  AreaByte(area, kLinkOffset) = static_cast<uint8_t>(bytes - 3);
  const bool wide = (*flags & 0x04) != 0;
  bool test_found = false;
  // The search starts at byte 20, where the boot's JMP lands, and patches the operand of the first
  // match alone.
  for (int at = 20; at + 3 < boot::kLoaderBytes && !test_found; ++at) {
    if (AreaByte(area, at) == kLinkTest[0] && AreaByte(area, at + 1) == kLinkTest[1] &&
        AreaByte(area, at + 2) == kLinkTest[2]) {
      AreaByte(area, at + 3) = wide ? 0xFF : 0x03;
      test_found = true;
    }
  }
  // With 10-bit links, boot code lacking this test is written as it came. With 16-bit links there
  // is no mask to widen, so it is refused before the write.
  if (!test_found && wide) {
    change.outcome =
        Refusal(Error::kNoVolume, "the boot sectors given cannot load a DOS.SYS with 16-bit links");
    return change;
  }
  change.outcome = WriteBootSectors(store, area, change.writes, hooks);
  if (change.outcome.ok()) change.file = found.path;
  return change;
}

BootInfo DescribeBoot(SectorStore& store, const Hooks& hooks) {
  BootInfo info;
  const CheckReport report = Check(store, hooks);
  if (report.volume.kind == FsKind::kNone) {
    info.outcome = report.volume.outcome;
    return info;
  }
  Session s(store, hooks);
  const Sector* s1 = Read(s, 1);
  const Sector* s2 = Read(s, 2);
  const Sector* s3 = Read(s, 3);
  if (s1 == nullptr || s2 == nullptr || s3 == nullptr) {
    info.outcome = s.failure;
    return info;
  }
  const BootArea area = AreaOf(*s1, *s2, *s3);
  std::optional<int> first;
  // The most specific test comes first: the loader keeps the volume's own fields in sector 1, so
  // those fields alone could mislead.
  if (IsOurLoader(area)) {
    const boot::LoaderPatches& p = boot::Patches();
    first = AreaByte(area, p.next) | AreaByte(area, p.next + 1) << 8;
  } else if (IsMyDosFamily(report.volume.kind) && HasDosBootHeader(*s1)) {
    // An empty MyDOS or DOS 2 volume ends here with the default kind kNone; an empty SpartaDOS one
    // gets the same answer from FailsAtOnce.
    if ((*s1)[kDosFlag] == 0) return info;
    first = (*s1)[kDosSysSector] | (*s1)[kDosSysSector + 1] << 8;
  } else if (FailsAtOnce(area)) {
    return info;
  } else {
    info.kind = BootKind::kOther;
    return info;
  }
  // `first` is set on both ways that lead here. The match is by start sector, so a file deleted or
  // rewritten elsewhere since the boot was made shows as lost.
  if (const CheckedFile* f = FileStartingAt(report, *first)) {
    info.kind = BootKind::kFile;
    info.file = f->path;
  } else {
    info.kind = BootKind::kLost;
  }
  return info;
}

}  // namespace varnok::dosfs
