/*
 * Blanks and fills in-memory SpartaDOS and MyDOS disks by running dosfs over a store built on the
 * caller's disk.
 */
#include "data/volumes.h"

namespace varnok::data {

namespace {

void Format(AtariDisk& disk, dosfs::FsKind kind) {
  // Zeroes the old contents first, so nothing from an earlier volume is left under the blank one.
  disk = AtariDisk{};
  dosfs::MemoryStore store(disk);
  dosfs::WriteBlankVolume(store, kind);
}

// `volume` only words the error text; it does not choose the file system that WriteFile uses.
bool Add(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes, SectorRange room,
         const char* volume, std::string& error) {
  dosfs::MemoryStore store(disk);
  dosfs::WriteOptions options;
  options.room = room;
  const dosfs::Change ch = dosfs::WriteFile(store, name, bytes, options);
  if (ch.outcome.ok()) return true;
  error = ch.outcome.message;
  // Only this failure gets the name and size in front, as in "A.COM (300 bytes) does not fit on
  // the MyDOS volume: " and then the dosfs message set above.
  if (ch.outcome.error == dosfs::Error::kNoRoom) {
    error = std::string(name) + " (" + std::to_string(bytes.size()) +
            " bytes) does not fit on the " + volume + " volume: " + error;
  }
  return false;
}

}  // namespace

void FormatSpartaVolume(AtariDisk& disk) { Format(disk, dosfs::FsKind::kSpartaDos); }
void FormatMyDosVolume(AtariDisk& disk) { Format(disk, dosfs::FsKind::kMyDos); }

bool AddSpartaFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                   SectorRange room, std::string& error) {
  return Add(disk, name, bytes, room, "SpartaDOS", error);
}

bool AddMyDosFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                  SectorRange room, std::string& error) {
  return Add(disk, name, bytes, room, "MyDOS", error);
}

}  // namespace varnok::data
