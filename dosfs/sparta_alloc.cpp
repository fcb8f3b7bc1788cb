// SpartaDOS 2.x/3.x and BW-DOS: the sectors a change takes, and the volume record after it.
#include <algorithm>

#include "dosfs/sparta_volume.h"

namespace varnok::dosfs::sparta {

int Allocator::Available() const {
  int count = 0;
  for (int n = 1; n < kSectors; ++n) count += Free(n) && InRoom(n);
  return count;
}

int Allocator::Take(int& hint) {
  const int start = std::clamp(hint, 1, kSectors - 1);
  for (int i = 0; i < kSectors - 1; ++i) {
    const int n = (start - 1 + i) % (kSectors - 1) + 1;
    if (Free(n) && InRoom(n)) {
      SetBit(bitmap, 0, n, false);
      taken.push_back(n);
      hint = n;
      return n;
    }
  }
  return 0;
}

Allocator AllocatorFor(Session& s, const atari::SectorRange& room) {
  Allocator a;
  a.volume = *Read(s, 1);
  a.bitmap = *Read(s, static_cast<int>(Get16(a.volume, kFirstBitmap)));
  a.room = room;
  a.data_hint = static_cast<int>(Get16(a.volume, kDataSearch));
  a.dir_hint = static_cast<int>(Get16(a.volume, kDirSearch));
  return a;
}

int FreeBits(const Sector& bitmap) {
  int count = 0;
  for (int n = 1; n <= kSectors; ++n) count += BitFree(bitmap, 0, n);
  return count;
}

// Sector 720 stays used, as BW-DOS keeps it, in every bitmap a change writes.
void KeepLastUsed(Sector& bitmap) { SetBit(bitmap, 0, kSectors, false); }

// The volume record after a change: the free count of `bitmap`, the sequence number one up
// from `original`, the search starts.
Sector VolumeAfter(const Sector& original, const Sector& bitmap, int data_hint, int dir_hint) {
  Sector v = original;
  Put16(v, kFreeSectors, FreeBits(bitmap));
  v[kSequence] = static_cast<uint8_t>(original[kSequence] + 1);
  Put16(v, kDataSearch, data_hint);
  Put16(v, kDirSearch, dir_hint);
  return v;
}

}  // namespace varnok::dosfs::sparta
