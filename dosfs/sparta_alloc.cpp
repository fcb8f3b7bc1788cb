// SpartaDOS 2.x/3.x and BW-DOS: the bitmap, the sectors a change takes, and the volume record
// after it.
#include <algorithm>

#include "dosfs/sparta_volume.h"

namespace varnok::dosfs::sparta {

// kAnySector stands for the whole disk and becomes 1 to the last sector; any other range passes
// through unclipped.
atari::SectorRange RoomOn(const Session& s, const atari::SectorRange& room) {
  if (room.first == kAnySector.first && room.last == kAnySector.last) {
    return {1, LastSector(s)};
  }
  return room;
}

// A negative number, or one past the sectors read, counts as used, so callers may probe beyond the
// bitmap. Set throws there instead.
bool Bitmap::Free(int n) const {
  const size_t index = static_cast<size_t>(n / bits_per_sector);
  return n >= 0 && index < sectors.size() && BitFree(sectors[index], 0, n % bits_per_sector);
}

void Bitmap::Set(int n, bool free) {
  SetBit(sectors.at(static_cast<size_t>(n / bits_per_sector)), 0, n % bits_per_sector, free);
}

int Bitmap::FreeCount(int last) const {
  int count = 0;
  for (int n = 1; n <= last; ++n) count += Free(n);
  return count;
}

bool ReadBitmap(Session& s, const Sector& volume, Bitmap& b) {
  b.first = static_cast<int>(Get16(volume, kFirstBitmap));
  // One bit per disk sector: with 128-byte sectors that is 1024 bits, so disk sector 1500 is bit
  // 476 of the second bitmap sector.
  b.bits_per_sector = 8 * SectorSize(s);
  b.sectors.clear();
  for (int i = 0; i < volume[kBitmapSectors]; ++i) {
    const Sector* bits = Read(s, b.first + i);
    if (bits == nullptr) return false;
    b.sectors.push_back(*bits);
  }
  return true;
}

std::vector<PlannedWrite> BitmapWrites(const Bitmap& after, const Bitmap& before, bool frees) {
  std::vector<PlannedWrite> writes;
  for (size_t i = 0; i < after.sectors.size(); ++i) {
    // Compared by index, so both bitmaps must hold the same number of sectors.
    if (after.sectors[i] == before.sectors[i]) continue;
    PlannedWrite w{after.first + static_cast<int>(i), after.sectors[i], frees};
    if (frees) {
      const int first = static_cast<int>(i) * after.bits_per_sector;
      for (int n = first; n < first + after.bits_per_sector; ++n) {
        if (after.Free(n) && !before.Free(n)) w.freeing.push_back(n);
      }
    }
    writes.push_back(std::move(w));
  }
  return writes;
}

int Allocator::Available() const {
  int count = 0;
  // The same bounds as Take, leaving out the last sector, so this count is how many calls to Take
  // can succeed.
  for (int n = std::max(1, room.first); n <= std::min(last - 1, room.last); ++n) {
    count += Free(n);
  }
  return count;
}

// Searches circularly from the hint, which moves only on success; 0 means nothing is free in the
// room. With last = 720 and hint 719, it tries 719, then 1, 2 and on to 718.
int Allocator::Take(int& hint) {
  const int searched = last - 1;  // sectors 1 to the one before the last
  const int start = std::clamp(hint, 1, searched);
  for (int i = 0; i < searched; ++i) {
    const int n = (start - 1 + i) % searched + 1;
    if (Free(n) && InRoom(n)) {
      bitmap.Set(n, false);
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
  ReadBitmap(s, a.volume, a.original);
  // Take changes only this copy; Commit compares it with the original to plan the bitmap writes
  // and their undo.
  a.bitmap = a.original;
  a.room = RoomOn(s, room);
  a.last = LastSector(s);
  a.data_hint = static_cast<int>(Get16(a.volume, kDataSearch));
  a.dir_hint = static_cast<int>(Get16(a.volume, kDirSearch));
  return a;
}

void KeepLastUsed(Session& s, Bitmap& bitmap) { bitmap.Set(LastSector(s), false); }

Sector VolumeAfter(Session& s, const Sector& original, const Bitmap& bitmap, int data_hint,
                   int dir_hint) {
  Sector v = original;
  // Counted afresh from the bitmap, so pass it in its final state, after KeepLastUsed.
  Put16(v, kFreeSectors, bitmap.FreeCount(LastSector(s)));
  // Wraps from 255 to 0.
  v[kSequence] = static_cast<uint8_t>(original[kSequence] + 1);
  Put16(v, kDataSearch, data_hint);
  Put16(v, kDirSearch, dir_hint);
  return v;
}

}  // namespace varnok::dosfs::sparta
