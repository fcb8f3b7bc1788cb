/*
 * Moves sectors between the file system code and a disk, and tells what kind of disk is in the
 * drive. BiosStore goes through the program's track, sector and buffer fields, while MediumStore
 * addresses the medium by sector number and inverts the bytes itself. DriveStore picks between
 * them by geometry. DescribeDisk reads through whichever store it is given, so its tests do not
 * depend on the route.
 */
#include "dosfs/disk_back.h"

#include <algorithm>
#include <optional>

#include "bios/atari_geometry.h"
#include "bios/bios.h"
#include "disk/program.h"
#include "disk/sector_steps.h"
#include "dosfs/session.h"
#include "transfer/layout.h"

namespace varnok::dosfs {

namespace {

void Locate(Program& p, int sector) {
  const atari::TrackSector at = atari::TrackSectorOf(sector);
  p.Track = static_cast<int16_t>(at.track);
  p.Sector = static_cast<int16_t>(at.sector);
}

// The data disk's header sector.
constexpr int kHeaderSectorNumber = atari::AtariSector(kHeaderTrack, kHeaderSector);

// One byte value throughout the part of the sector the Atari uses.
bool Uniform(const Sector& s, atari::DiskGeometry g, int sector, uint8_t& value) {
  // Only the used bytes count: in a sector shorter than the buffer, the tail says nothing about
  // the disk.
  const int used = atari::SectorBytesOf(g, sector);
  value = s[0];
  return std::all_of(s.begin(), s.begin() + used, [&s](uint8_t b) { return b == s[0]; });
}

DiskInfo Unreadable(const Session& session) {
  DiskInfo info;
  // These two statuses mean an unformatted disk only when sector 1 itself failed. The same status
  // on a later sector gives kUnreadable, since sector 1 could be read.
  const bool unformatted = session.failure.status == disk::kAddressMarkNotFound ||
                           session.failure.status == disk::kSectorNotFound;
  info.kind =
      unformatted && session.failure.sector == 1 ? DiskKind::kUnformatted : DiskKind::kUnreadable;
  info.sector = session.failure.sector;
  info.status = session.failure.status;
  return info;
}

}  // namespace

int BiosStore::Read(int sector, Sector& out) {
  Locate(p_, sector);
  ReadSectorInAtariMode(p_);
  // The buffer is copied whatever the status, so `out` is meaningful only if the returned status
  // reports success.
  out = p_.SectorBuf;
  return p_.DiskStatus;
}

int BiosStore::Write(int sector, const Sector& data) {
  Locate(p_, sector);
  // The buffer has to be filled before the call, and whatever it held from an earlier transfer is
  // lost.
  p_.SectorBuf = data;
  WriteSectorInAtariMode(p_);
  return p_.DiskStatus;
}

int BiosStore::Sync() {
  disk::Medium* medium = p_.bios.MediumOf(static_cast<uint8_t>(p_.DriveNum));
  // With no medium in the drive there is nothing to flush, and that counts as success.
  return medium == nullptr ? 0 : medium->Sync();
}

int MediumStore::Read(int sector, Sector& out) {
  out.fill(0);
  const int bytes = atari::SectorBytesOf(geometry_, sector);
  const uint8_t status = medium_.ReadNumbered(sector, out.data());
  // The medium holds each byte inverted: a stored 0xFF reads as 0x00. The inversion runs after a
  // failed read too, so the status decides whether `out` counts.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  std::fill(out.begin() + bytes, out.end(), 0);
  return status;
}

int MediumStore::Write(int sector, const Sector& data) {
  Sector stored{};
  const int bytes = atari::SectorBytesOf(geometry_, sector);
  for (int i = 0; i < bytes; ++i) stored[i] = static_cast<uint8_t>(~data[i]);
  return medium_.WriteNumbered(sector, stored.data());
}

int MediumStore::WriteRun(int first, std::span<const Sector> data) {
  std::vector<uint8_t> stored;
  for (size_t i = 0; i < data.size(); ++i) {
    // The length is looked up per sector because it may vary within a run. The sectors are packed
    // end to end without padding, so a short one moves all that follow it forward.
    const int bytes = atari::SectorBytesOf(geometry_, first + static_cast<int>(i));
    for (int b = 0; b < bytes; ++b) stored.push_back(static_cast<uint8_t>(~data[i][b]));
  }
  return medium_.WriteNumberedRun(first, static_cast<int>(data.size()), stored.data());
}

int BiosStore::WriteRun(int first, std::span<const Sector> data) {
  if (disk::Medium* medium = p_.bios.MediumOf(static_cast<uint8_t>(p_.DriveNum))) {
    // Only a double density medium is written directly here. kBadCommand is taken as "no run write
    // available" and falls through to the base class; any other status, a failure included, is
    // final.
    if (medium->AtariGeometry() == atari::kDoubleDensity) {
      MediumStore direct(*medium, atari::kDoubleDensity);
      const int status = direct.WriteRun(first, data);
      if (status != disk::kBadCommand) return status;
    }
  }
  return SectorStore::WriteRun(first, data);
}

std::unique_ptr<SectorStore> DriveStore(Program& p) {
  if (disk::Medium* medium = p.bios.MediumOf(static_cast<uint8_t>(p.DriveNum))) {
    const std::optional<atari::DiskGeometry> g = medium->AtariGeometry();
    // Known geometries other than double density bypass the BIOS. Double density, an unknown
    // geometry and an empty drive all get the BiosStore.
    if (g && *g != atari::kDoubleDensity) return std::make_unique<MediumStore>(*medium, *g);
  }
  return std::make_unique<BiosStore>(p);
}

// Tries the kinds in a fixed order: data disk header, DOS volume, then blank. If none fits, or
// `tell_blank` is false and the blank test is skipped, `kind` keeps its default.
DiskInfo DescribeDisk(SectorStore& store, const Hooks& hooks, bool tell_blank) {
  Session session(store, hooks);
  const Sector* first = Read(session, 1);
  if (first == nullptr) return Unreadable(session);
  const Sector* header_sector = Read(session, kHeaderSectorNumber);
  if (header_sector == nullptr) return Unreadable(session);
  DiskInfo info;
  const HeaderValues header = ParseHeader(*header_sector);
  if (header.data_disk) {
    info.kind = DiskKind::kDataDisk;
    info.header_count = static_cast<int32_t>(header.count);
    info.header_crc = header.crc;
    return info;
  }
  info.volume = Identify(store, hooks);
  if (info.volume.outcome.ok()) {
    info.kind = DiskKind::kDosVolume;
    return info;
  }
  // A read error during identification leaves the question open, so it is reported as such and not
  // taken for "no known DOS".
  if (info.volume.outcome.error == Error::kReadFailed) {
    info.kind = DiskKind::kUnreadable;
    info.sector = info.volume.outcome.sector;
    info.status = info.volume.outcome.status;
    return info;
  }
  // Drops the refusal left by Identify, so that the result carries no failed outcome for a volume
  // that is not there.
  info.volume = Identity{};
  // Blank: every sector holds the byte of sector 1 throughout; the first that does not ends
  // the search.
  uint8_t fill = 0, value = 0;
  const atari::DiskGeometry g = store.geometry();
  if (!tell_blank || !Uniform(*first, g, 1, fill)) return info;
  for (int n = 2; n <= g.sectors; ++n) {
    const Sector* s = Read(session, n);
    if (s == nullptr) return Unreadable(session);
    // Being uniform is not enough, the byte must match too: sector 1 all 0x00 and sector 2 all
    // 0xFF is not blank.
    if (!Uniform(*s, g, n, value) || value != fill) return info;
    session.cache[n].reset();  // a whole disk need not stay in memory
  }
  info.kind = DiskKind::kBlank;
  return info;
}

}  // namespace varnok::dosfs
