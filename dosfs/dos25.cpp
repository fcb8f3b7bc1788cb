// Atari DOS 2.5 on enhanced density: DOS 2's VTOC in 360 for sectors 0-719, and the VTOC2 in
// 1024 for 720-1023 with a free count of its own. The rest (directories, chains with file
// numbers) is DOS 2's, in mydos.cpp.
#include "dosfs/file_systems.h"
#include "dosfs/little_endian.h"
#include "dosfs/mydos_layout.h"

namespace varnok::dosfs::mydos {

// Told from MyDOS's own enhanced-density format (VTOC byte 0 = 3, a second VTOC sector in 359,
// 16-bit links, sector 1024 unused) by VTOC byte 0 = 2 and its total, and from a DOS 2.0S disk
// by the total 1010 and a VTOC2 whose free count can be one of 720-1023.
bool IdentifyDos25(Session& s, Identity& id) {
  if (s.geometry != kDos25Geometry) return false;
  const Sector* vtoc = Read(s, kVtocSector);
  if (vtoc == nullptr || (*vtoc)[kDosCode] != kDos2Code) return false;
  if (Get16(*vtoc, kTotal) != static_cast<uint32_t>(kDos25Total)) return false;
  const Sector* vtoc2 = Read(s, kVtoc2Sector);
  if (vtoc2 == nullptr) return false;
  if (Get16(*vtoc2, kVtoc2Free) > static_cast<uint32_t>(kDos25Last - kVtoc2First + 1)) return false;
  return IdentifyByVtoc(s, id, FsKind::kAtariDos25, Dos::kAtariDos25, "Atari DOS 2.5", kDos2Code,
                        kDos25Total);
}

}  // namespace varnok::dosfs::mydos
