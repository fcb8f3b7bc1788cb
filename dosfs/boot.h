// Bootable volumes: varnok's boot loader (atari/boot/) in sectors 1-3, loading a binary load
// file of the volume at boot, and the boot sectors of a user's own MyDOS or DOS 2 disk pointed
// at the volume's DOS.SYS; and what a volume's boot sectors boot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dosfs/dosfs.h"

namespace varnok::dosfs {

// Empty when `bytes` is an Atari binary load file the loader can load: $FFFF first, then
// segments (start, end, their bytes; another $FFFF allowed before each), none of them into the
// memory the loader uses ($0700-$0A87) or ending at $FFFF; else what is wrong with it.
std::string BinaryLoadProblem(std::span<const uint8_t> bytes);

// How the loader reaches the file.
struct LoaderTarget {
  bool maps = false;        // SpartaDOS sector maps, else links
  bool wide_links = false;  // 16-bit links (MyDOS flag 04h), else beside a file number
  int first = 0;            // the first data sector, or the first map sector
  int sector_bytes = 256;
  int64_t length = 0;  // maps: the file's length in bytes
};
// The three boot sectors of the loader for `target`, over `volume_first`, the volume's sector 1:
// its byte 0 and its fields (SpartaDOS's volume record 9-47, MyDOS's and DOS 2's 9-19) kept.
std::array<Sector, 3> LoaderSectors(const LoaderTarget& target, const Sector& volume_first,
                                    bool sparta);

// What a volume's boot sectors boot.
enum class BootKind {
  kNone,   // nothing: the boot ends at once with an error (varnok's empty volumes), or a MyDOS
           // or DOS 2 boot whose DOS flag says no DOS.SYS
  kFile,   // varnok's loader, or MyDOS's or DOS 2's boot sectors, loading `file`
  kLost,   // varnok's loader, or a DOS's boot sectors, naming a file no longer on the volume
  kOther,  // boot code of some other program
};
struct BootInfo {
  Outcome outcome;  // a failure to read the volume
  BootKind kind = BootKind::kNone;
  std::string file;  // kFile: its path, "/XBW130.DOS"
};
BootInfo DescribeBoot(SectorStore& store, const Hooks& hooks = {});

struct BootChange {
  Outcome outcome;
  std::string file;  // the file the boot sectors now load, "/XBW130.DOS"
  int writes = 0;
};
// Writes the loader for the binary load file `path` to sectors 1-3 of a volume Check finds
// sound, in one step (WriteBootSectors). Refused before any write: no such file, a directory,
// a file that is no binary load file (BinaryLoadProblem), a SpartaDOS file with empty map slots.
BootChange WriteBootLoader(SectorStore& store, std::string_view path, const Hooks& hooks = {});
// Writes sectors 1-3 of `bootable` (a MyDOS or DOS 2 disk with a DOS.SYS) to a MyDOS or DOS 2
// volume holding /DOS.SYS, pointed at it as the DOS's own "write DOS files" does: byte 14 the
// DOS flag (1 for 128-byte sectors, 2 for 256), 15-16 DOS.SYS's first sector, 17 the offset of
// the links, and the mask of the boot code's link test 03h or FFh (16-bit links); the volume's
// byte 0 kept.
BootChange WriteDosBootSectors(SectorStore& store, const AtariDisk& bootable,
                               const Hooks& hooks = {});

// Writes the three sectors as one step where the store can (SectorStore::WriteRun): a kill
// leaves the old boot sectors or the new ones.
Outcome WriteBootSectors(SectorStore& store, const std::array<Sector, 3>& sectors, int& writes,
                         const Hooks& hooks = {});

}  // namespace varnok::dosfs
