#include "bios/image_medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/host_file.h"

namespace disk {
namespace {

using atari::DiskGeometry;
using atari::kBootSectorBytes;
using atari::kSectorsPerTrack;
using atari::kTracks;
constexpr int kSectorSize = atari::kSectorBytes;
constexpr int kSizeCode256 = 1;  // address-field size code of a 256-byte sector
constexpr off_t kAtrHeaderBytes = atari::kAtrHeaderBytes;

// How the data part of a file lays out the sectors of a disk of geometry `g`: sectors 1-3 in
// slots of `boot_slot` bytes, the rest whole. The slots are 128 bytes in the standard layout;
// a variant some tools make of 256-byte-sector disks has 256-byte slots, whose first 128 bytes
// are the sector. This medium keeps the second half of such a slot 00h, as those tools leave
// it, so that a reader that takes the whole slot sees what this medium reads.
struct Layout {
  DiskGeometry g;
  int boot_slot;
};
int64_t DataBytes(const Layout& layout) {
  return atari::ImageDataBytes(layout.g, layout.boot_slot);
}
// "dd 720x256", or "dd 720x256 with sectors 1-3 in 256-byte slots", for messages.
std::string LayoutText(const Layout& layout) {
  std::string text = atari::GeometryText(layout.g);
  if (layout.boot_slot != kBootSectorBytes) {
    text += " with sectors 1-3 in " + std::to_string(layout.boot_slot) + "-byte slots";
  }
  return text;
}
// Every new file is the standard double-density image.
constexpr Layout kNewLayout = {atari::kDoubleDensity, kBootSectorBytes};  // 183936 data bytes
// An .xfd has no header: its size tells the disk.
constexpr Layout kXfdLayouts[] = {
    {atari::kSingleDensity, kBootSectorBytes},      {atari::kEnhancedDensity, kBootSectorBytes},
    {atari::kDoubleDensity, kBootSectorBytes},      {atari::kDoubleDensity, kSectorSize},
    {atari::kDoubleSidedDensity, kBootSectorBytes}, {atari::kDoubleSidedDensity, kSectorSize},
};

// The 16-byte ATR header, little-endian fields.
struct AtrField {
  int offset;
  int size;
};
constexpr AtrField kAtrMagic = {0, 2};           // bytes 96h 02h
constexpr AtrField kAtrParagraphs = {2, 2};      // data size / 16, bits 0-15
constexpr AtrField kAtrSectorSize = {4, 2};      // bytes per sector (128 or 256)
constexpr AtrField kAtrParagraphsHigh = {6, 1};  // data size / 16, bits 16-23
// Bytes 7-14 are zero when written; other tools' flags there are accepted.
constexpr AtrField kAtrWriteProtect = {15, 1};  // non-zero: a write-protected disk

uint32_t FieldValue(const uint8_t* header, const AtrField& f) {
  uint32_t v = 0;
  for (int i = f.size - 1; i >= 0; --i) v = (v << 8) | header[f.offset + i];
  return v;
}
void SetField(uint8_t* header, const AtrField& f, uint32_t value) {
  for (int i = 0; i < f.size; ++i) header[f.offset + i] = (value >> (8 * i)) & 0xFF;
}

std::array<uint8_t, kAtrHeaderBytes> AtrHeaderOf(const Layout& layout) {
  std::array<uint8_t, kAtrHeaderBytes> h{};
  const auto paragraphs = static_cast<uint32_t>(DataBytes(layout) / 16);
  SetField(h.data(), kAtrMagic, atari::kAtrMagic);
  SetField(h.data(), kAtrParagraphs, paragraphs & 0xFFFF);
  SetField(h.data(), kAtrSectorSize, static_cast<uint32_t>(layout.g.sector_bytes));
  SetField(h.data(), kAtrParagraphsHigh, paragraphs >> 16);
  return h;
}

}  // namespace

std::array<uint8_t, atari::kAtrHeaderBytes> NewAtrHeader() { return AtrHeaderOf(kNewLayout); }

namespace {

// Where Atari sector n lies in the data part of the file: `slot` bytes from `offset`, of which
// the first `bytes` are the sector and the rest stay 00h.
using Extent = atari::ImageExtent;
Extent SectorExtent(const Layout& layout, int n) {
  return atari::ImageSectorExtent(layout.g, n, layout.boot_slot);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(
      tail.begin(), tail.end(), text.end() - static_cast<long>(tail.size()),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool IsAtrPath(std::string_view path) { return EndsWithNoCase(std::string(path), ".atr"); }

bool IsImageFilePath(std::string_view path) {
  return IsAtrPath(path) || EndsWithNoCase(std::string(path), ".xfd");
}

namespace {

// What an open file is as an image of this kind: its layout, or what is wrong with it.
struct ImageCheck {
  std::string problem;  // empty when the file is such an image
  Layout layout = kNewLayout;
  bool write_protected = false;  // by the .atr header's flag
};

const Layout* XfdLayoutOfSize(uint64_t size) {
  for (const Layout& layout : kXfdLayouts) {
    if (static_cast<uint64_t>(DataBytes(layout)) == size) return &layout;
  }
  return nullptr;
}

// "92160 bytes (sd 720x128), 133120 (ed 1040x128), ... or 368640 (dsdd 1440x256 with sectors
// 1-3 in 256-byte slots)": the sizes an .xfd may have.
std::string XfdSizes() {
  std::string text;
  const size_t count = std::size(kXfdLayouts);
  for (size_t i = 0; i < count; ++i) {
    const Layout& layout = kXfdLayouts[i];
    text += i == 0 ? "" : i + 1 == count ? " or " : ", ";
    text += std::to_string(DataBytes(layout)) + (i == 0 ? " bytes" : "") + " (" +
            LayoutText(layout) + ")";
  }
  return text;
}

// The layout of an .atr whose header gives `sector_size` and `data_bytes`: 128-byte sectors
// all whole; 256-byte ones with sectors 1-3 in 128-byte slots (the data 128 past a multiple of
// 256) or in 256-byte slots (a multiple of 256).
std::optional<Layout> AtrLayout(uint32_t sector_size, uint64_t data_bytes) {
  for (const int boot_slot : {kBootSectorBytes, kSectorSize}) {
    const uint64_t boot_bytes = uint64_t{atari::kBootSectors} * boot_slot;
    if (static_cast<uint32_t>(boot_slot) > sector_size || data_bytes < boot_bytes ||
        (data_bytes - boot_bytes) % sector_size != 0) {
      continue;
    }
    const uint64_t sectors = atari::kBootSectors + (data_bytes - boot_bytes) / sector_size;
    const Layout layout = {{static_cast<int>(sectors), static_cast<int>(sector_size)}, boot_slot};
    if (atari::Valid(layout.g)) return layout;
  }
  return std::nullopt;
}

// What an .atr of `sector_size`-byte sectors holds, for the refusal of another data size.
std::string AtrSizes(uint32_t sector_size) {
  const std::string counts =
      std::to_string(atari::kBootSectors + 1) + " to " + std::to_string(atari::kMostSectors);
  if (sector_size == kBootSectorBytes) {
    return "an .atr image of 128-byte sectors holds " + counts + " whole sectors (" +
           std::to_string(DataBytes({atari::kSingleDensity, kBootSectorBytes})) + " bytes for " +
           std::to_string(atari::kSingleDensity.sectors) + ")";
  }
  return "an .atr image of 256-byte sectors holds " + counts +
         " sectors, sectors 1-3 as 128 bytes each (" +
         std::to_string(DataBytes({atari::kDoubleDensity, kBootSectorBytes})) + " bytes for " +
         std::to_string(atari::kSectors) + ") or in 256-byte slots (" +
         std::to_string(DataBytes({atari::kDoubleDensity, kSectorSize})) + " for " +
         std::to_string(atari::kSectors) + ")";
}

ImageCheck CheckOpenImage(int fd, off_t size, bool atr, const std::string& path) {
  const std::string name = path + ": ";
  if (!atr) {
    if (const Layout* layout = XfdLayoutOfSize(static_cast<uint64_t>(size))) return {{}, *layout};
    return {WrongSizeProblem(path, size, "an .xfd image", XfdSizes())};
  }
  std::array<uint8_t, kAtrHeaderBytes> h{};
  if (size < kAtrHeaderBytes || !ReadAll(fd, h.data(), h.size(), 0)) {
    return {name + "too short for an .atr image (" + std::to_string(size) + " bytes)"};
  }
  if (FieldValue(h.data(), kAtrMagic) != atari::kAtrMagic) {
    return {name + "not an .atr image (bad magic number in the header)"};
  }
  const uint32_t sector_size = FieldValue(h.data(), kAtrSectorSize);
  if (sector_size != kBootSectorBytes && sector_size != kSectorSize) {
    return {name + "sector size " + std::to_string(sector_size) +
            " in the header; an .atr image has 128 or 256"};
  }
  // The header's data size, not the file's, chooses the layout; the file must agree with it.
  const uint64_t data = 16ull * (FieldValue(h.data(), kAtrParagraphs) |
                                 (FieldValue(h.data(), kAtrParagraphsHigh) << 16));
  const std::optional<Layout> layout = AtrLayout(sector_size, data);
  if (!layout) {
    return {name + "the header gives " + std::to_string(data) + " data bytes; " +
            AtrSizes(sector_size)};
  }
  if (size != kAtrHeaderBytes + DataBytes(*layout)) {
    return {WrongSizeProblem(path, size,
                             "an .atr image of " + LayoutText(*layout) + " (as its header says)",
                             std::to_string(kAtrHeaderBytes + DataBytes(*layout)) + " bytes")};
  }
  return {{}, *layout, FieldValue(h.data(), kAtrWriteProtect) != 0};
}

class ImageMedium : public Medium {
 public:
  ImageMedium(std::string path, const MediumAccess& access)
      : path_(std::move(path)), header_(IsAtrPath(path_) ? kAtrHeaderBytes : 0), access_(access) {}
  ~ImageMedium() override { Close(); }
  ImageMedium(const ImageMedium&) = delete;
  ImageMedium& operator=(const ImageMedium&) = delete;

  uint8_t Read(const Geometry& g, int cylinder, int head, int sector, uint8_t* out) override {
    int n = 0;
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector, n)) return status;
    std::array<uint8_t, kSectorSize> atari{};  // bytes 128-255 of sectors 1-3 read as 00h
    if (uint8_t status = ReadAtariView(n, atari.data())) return status;
    for (int i = 0; i < g.sector_size; ++i) out[i] = static_cast<uint8_t>(~atari[i]);
    return kOk;
  }

  uint8_t Write(const Geometry& g, int cylinder, int head, int sector, const uint8_t* in) override {
    int n = 0;
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector, n, /*writing=*/true)) {
      return status;
    }
    return WriteAtariView(n, in);
  }

  std::string LockForRun() override { return access_.lock ? lock_.Take(path_) : std::string(); }

  // The next operation works on whatever file the name leads to then.
  std::string OperationEnded() override {
    std::string message = operation_.ReplacedMessage(path_);
    operation_.End();
    return message;
  }

  uint8_t Verify(const Geometry& g, int cylinder, int head, int sector) override {
    std::array<uint8_t, kSectorSize> scratch{};
    return Read(g, cylinder, head, sector, scratch.data());
  }

  // A double-density track format. On a file of another geometry it is how the disk becomes a
  // double-density one: the file is first replaced by a new standard image (Reformat).
  uint8_t Format(const Geometry& g, int cylinder, int head, int count,
                 const AddressField* fields) override {
    Refresh();
    if (state_ == State::kBad) return kMediaTypeNotFound;  // never overwrite a foreign file
    if (state_ == State::kLocked || state_ == State::kReplaced) return kTimeout;
    if (state_ == State::kGood && !writable_) return kWriteProtected;
    if (g.sector_size != kSectorSize || head != 0 || cylinder < 0 || cylinder >= kTracks) {
      return kSectorNotFound;
    }
    if (!FieldsAreOneLayout(cylinder, head, count, fields, kSectorsPerTrack, kSizeCode256)) {
      return kBadCommand;
    }
    if (state_ == State::kMissing) {
      if (access_.read_only) return kWriteProtected;
      if (uint8_t status = Create()) return status;
    } else if (layout_.g != atari::kDoubleDensity) {
      if (uint8_t status = Reformat()) return status;
    }
    // A track is one run of bytes in the file, sectors 1-3 of track 0 in their slots.
    const int first_sector = atari::AtariSector(cylinder, 1);
    const Extent first = SectorExtent(layout_, first_sector);
    const Extent last = SectorExtent(layout_, first_sector + kSectorsPerTrack - 1);
    std::vector<uint8_t> atari(static_cast<size_t>(last.offset + last.slot - first.offset),
                               static_cast<uint8_t>(~g.fill));  // the file holds the Atari view
    for (int n = first_sector; n < first_sector + kSectorsPerTrack; ++n) {
      const Extent e = SectorExtent(layout_, n);
      std::fill(atari.begin() + (e.offset - first.offset) + e.bytes,
                atari.begin() + (e.offset - first.offset) + e.slot, 0);
    }
    return WriteDurably(atari.data(), atari.size(), header_ + first.offset);
  }

  std::optional<DiskGeometry> AtariGeometry() override {
    Refresh();
    if (state_ != State::kGood) return std::nullopt;
    return layout_.g;
  }

  uint8_t ReadNumbered(int n, uint8_t* out) override {
    if (uint8_t status = CheckNumberedAccess(n)) return status;
    const int bytes = atari::SectorBytesOf(layout_.g, n);
    if (uint8_t status = ReadAtariView(n, out)) return status;
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    return kOk;
  }

  uint8_t WriteNumbered(int n, const uint8_t* in) override {
    if (uint8_t status = CheckNumberedAccess(n, /*writing=*/true)) return status;
    return WriteAtariView(n, in);
  }

  void SyncEachWrite(bool each) override {
    if (each) Sync();
    sync_each_write_ = each;
  }

  uint8_t Sync() override {
    if (!unsynced_ || fd_ < 0) return kOk;
    const bool synced = fdatasync(fd_) == 0;
    const int err = errno;
    unsynced_ = false;
    if (synced) return kOk;
    Close();  // look at the file afresh next time
    return StatusForErrno(err);
  }

  // One write of the sectors' slots, which lie one after the other in the file.
  uint8_t WriteNumberedRun(int first, int count, const uint8_t* in) override {
    for (int n = first; n < first + count; ++n)
      if (uint8_t status = CheckNumberedAccess(n, /*writing=*/true)) return status;
    const Extent start = SectorExtent(layout_, first);
    std::vector<uint8_t> atari;
    for (int n = first; n < first + count; ++n) {
      const Extent e = SectorExtent(layout_, n);
      if (e.offset != start.offset + static_cast<off_t>(atari.size())) return kBadCommand;
      const size_t at = atari.size();
      atari.resize(at + static_cast<size_t>(e.slot), 0);
      for (int i = 0; i < e.bytes; ++i)
        atari[at + static_cast<size_t>(i)] = static_cast<uint8_t>(~*in++);
    }
    return WriteDurably(atari.data(), atari.size(), header_ + start.offset);
  }

 private:
  enum class State {
    kMissing,
    kGood,
    kBad,
    kLocked,
    kReplaced,  // the name leads to another file than the one the operation started with
  };
  struct Identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    timespec ctime;
    bool operator==(const Identity& o) const {
      return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
             ctime.tv_nsec == o.ctime.tv_nsec;
    }
  };
  static Identity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }

  void Close() {
    // Writes not yet synced are in the file; they are made durable as far as they can be.
    if (fd_ >= 0 && unsynced_) fdatasync(fd_);
    unsynced_ = false;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Looks at the file again: a file created, replaced, changed or removed since the last
  // operation (from the shell letter, say) is the disk now in the drive; within an operation
  // the name must keep leading to the file (or the absence of one) its first access found.
  void Refresh() {
    struct stat st {};
    const bool found = stat(path_.c_str(), &st) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR) {
      Close();
      state_ = State::kBad;
      return;
    }
    if (!operation_.Same(found ? disk::IdentityOf(st) : FileIdentity{})) {
      Close();
      state_ = State::kReplaced;
      return;
    }
    if (!found) {
      Close();
      state_ = State::kMissing;
      return;
    }
    if (fd_ >= 0 && IdentityOf(st) == identity_) return;
    Close();
    state_ = State::kBad;
    if (!S_ISREG(st.st_mode)) return;
    // No write permission bit at all is the write-protect tab, for root too.
    writable_ = !access_.read_only && (st.st_mode & 0222) != 0;
    // Non-blocking: a pipe put there since the look above must not hold the program.
    fd_ = writable_ ? open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd_ < 0) {
      writable_ = false;  // write bits for others only, or a read-only file system
      fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    struct stat opened {};
    if (fd_ < 0 || fstat(fd_, &opened) != 0) {
      Close();
      return;
    }
    if (!S_ISREG(opened.st_mode)) {
      Close();
      return;
    }
    if (!operation_.Same(disk::IdentityOf(opened))) {  // replaced between the look and the open
      Close();
      state_ = State::kReplaced;
      return;
    }
    const ImageCheck check = CheckOpenImage(fd_, opened.st_size, header_ != 0, path_);
    if (!check.problem.empty()) {
      Close();
      return;
    }
    // A file put in place of the image meanwhile is locked too, unless another program has it.
    if (access_.lock && !lock_.Covers(fd_) && !lock_.Adopt(fd_)) {
      Close();
      state_ = State::kLocked;
      return;
    }
    layout_ = check.layout;
    if (check.write_protected) writable_ = false;  // the header's tab, whatever the file allows
    identity_ = IdentityOf(opened);
    state_ = State::kGood;
  }

  // Refreshes and says whether there is a disk to reach: 02h for an unformatted one (no file),
  // 0Ch for a file that is no image, 80h for one another program holds or that is not the
  // operation's.
  uint8_t DiskStatus() {
    Refresh();
    if (state_ == State::kMissing) return kAddressMarkNotFound;
    if (state_ == State::kBad) return kMediaTypeNotFound;
    if (state_ == State::kLocked || state_ == State::kReplaced) return kTimeout;
    return kOk;
  }

  // Refreshes and finds the Atari sector `n` that a BIOS access with the table's geometry
  // reaches, as a PC controller in MFM, the mode the BIOS works in, finds it on the disk the
  // file holds: nothing on a single-density disk, which is FM (02h); on an MFM one only sectors
  // of the table's size that the track holds (04h for any other, such as the 128-byte sectors
  // of an enhanced-density disk read as 256 bytes); a hard-disk volume is no floppy at all, so
  // the drive answers as one with no disk in it (80h, not ready). A write to a write-protected
  // disk is 03h.
  uint8_t CheckSectorAccess(const Geometry& g, int cylinder, int head, int sector, int& n,
                            bool writing = false) {
    if (uint8_t status = DiskStatus()) return status;
    const std::optional<atari::FloppyFormat> floppy = atari::FloppyOf(layout_.g);
    if (!floppy) return kTimeout;
    if (writing && !writable_) return kWriteProtected;
    if (floppy->fm) return kAddressMarkNotFound;
    const int last = std::min(floppy->sectors_per_track, g.last_sector);
    if (g.sector_size != layout_.g.sector_bytes || sector > last) return kSectorNotFound;
    n = atari::AtariSectorAt(layout_.g, {cylinder, head, sector});
    return n == 0 ? uint8_t{kSectorNotFound} : uint8_t{kOk};
  }

  // The same for the access by Atari sector number: any sector of the disk's geometry.
  uint8_t CheckNumberedAccess(int n, bool writing = false) {
    if (uint8_t status = DiskStatus()) return status;
    if (writing && !writable_) return kWriteProtected;
    if (n < 1 || n > layout_.g.sectors) return kSectorNotFound;
    return kOk;
  }

  // Sector n as the file holds it (the Atari's view): its SectorBytesOf bytes into `out`.
  uint8_t ReadAtariView(int n, uint8_t* out) {
    const Extent e = SectorExtent(layout_, n);
    if (!ReadAll(fd_, out, static_cast<size_t>(e.bytes), header_ + e.offset)) {
      return errno == 0 ? uint8_t{kSectorNotFound} : StatusForErrno(errno);
    }
    return kOk;
  }

  // Sector n as the drive stores it (`stored`, its SectorBytesOf bytes) into the file, in the
  // Atari's view; the rest of a boot sector's slot stays 00h.
  uint8_t WriteAtariView(int n, const uint8_t* stored) {
    const Extent e = SectorExtent(layout_, n);
    std::array<uint8_t, kSectorSize> atari{};
    for (int i = 0; i < e.bytes; ++i) atari[i] = static_cast<uint8_t>(~stored[i]);
    return WriteDurably(atari.data(), static_cast<size_t>(e.slot), header_ + e.offset);
  }

  // Success only once the bytes are in the file and synced (or, while writes are grouped, in
  // the file, to be synced by Sync).
  uint8_t WriteDurably(const uint8_t* data, size_t size, off_t offset) {
    const bool written = WriteAll(fd_, data, size, offset);
    if (written && !sync_each_write_) unsynced_ = true;
    if (!written || (sync_each_write_ && fdatasync(fd_) != 0)) {
      const int err = errno;
      Close();  // look at the file afresh next time
      return StatusForErrno(err);
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0) identity_ = IdentityOf(st);  // our own write is no disk change
    return kOk;
  }

  // The content of every new file: the standard double-density image, its header and every
  // data byte 00h, its space reserved (so a full PC disk fails here, before the file has the
  // image's name) and synced. 0 or the errno.
  int WriteNewImage(int fd) const {
    if (const int reserved = ReserveSpace(fd, header_ + DataBytes(kNewLayout))) return reserved;
    if (header_ != 0) {
      const auto h = NewAtrHeader();
      if (!WriteAll(fd, h.data(), h.size(), 0)) return errno;
    }
    return fsync(fd) != 0 ? errno : 0;
  }

  // Formatting an unformatted disk: the whole image appears at once (WriteNewImage), locked
  // before it takes the name. The new file has no name until then where the file system can
  // make one so (O_TMPFILE), so a killed format leaves nothing; elsewhere it is a named file
  // beside the image until it is linked into place. A file that took the name meanwhile
  // (another program's first format) keeps it and is left as it is: 80h.
  uint8_t Create() {
    std::string temp;
    int fd = open(DirectoryOf(path_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
      temp = NewFileBeside(path_, fd);
      if (fd < 0) return StatusForErrno(errno);
      const mode_t mask = umask(0);
      umask(mask);
      if (fchmod(fd, 0666 & ~mask) != 0) return FailCreate(fd, temp, errno);
    }
    if (const int err = WriteNewImage(fd)) return FailCreate(fd, temp, err);
    struct stat made {};
    if (fstat(fd, &made) != 0) return FailCreate(fd, temp, errno);
    ImageLock next;
    next.Adopt(fd);  // a file no one else has seen: the lock is free
    switch (LinkIntoPlace(fd, temp)) {
      case Named::kDone:
        break;
      case Named::kTaken:
        // Another program made the image meanwhile: its file is left as it is.
        operation_.MarkReplaced();
        FailCreate(fd, temp, EEXIST);
        return kTimeout;
      case Named::kFailed:
        return FailCreate(fd, temp, errno);
    }
    lock_.TakeOver(next);
    operation_.Became(disk::IdentityOf(made));
    close(fd);
    SyncDirectory(path_);
    return StatusOfNewImage();
  }

  // Formatting a disk of another geometry in the double-density drive makes it a double-density
  // disk: a new standard image (WriteNewImage) beside the file, with its permissions and owner,
  // takes its place by rename, as a save does, so that a kill at any moment leaves the old
  // image or the new one whole, never a mix. It replaces only the operation's file: a file that
  // took the name meanwhile is left as it is (80h).
  uint8_t Reformat() {
    struct stat old {};
    if (fstat(fd_, &old) != 0) return StatusForErrno(errno);
    WorkingCopy next;
    if (const int err = next.EmptyLike(path_, old)) return StatusForErrno(err);
    const int fd = open(next.path.c_str(), O_RDWR | O_CLOEXEC);
    int err = fd < 0 ? errno : WriteNewImage(fd);
    struct stat made {};
    if (err == 0 && fstat(fd, &made) != 0) err = errno;
    if (fd >= 0) close(fd);
    if (err != 0) {
      next.Discard();
      return StatusForErrno(err);
    }
    ImageLock unlocked;  // a medium that takes no lock holds none on the new file either
    switch (next.ReplaceImage(access_.lock ? lock_ : unlocked, *operation_.File())) {
      case Named::kDone:
        break;
      case Named::kTaken:
        operation_.MarkReplaced();
        next.Discard();
        return kTimeout;
      case Named::kFailed:
        err = errno;
        next.Discard();
        return StatusForErrno(err);
    }
    operation_.Became(disk::IdentityOf(made));
    return StatusOfNewImage();
  }

  // The drive's answer once a new image has the name: the medium looks at it afresh.
  uint8_t StatusOfNewImage() {
    Refresh();
    switch (state_) {
      case State::kGood:
        return writable_ ? kOk : kWriteProtected;
      case State::kMissing:
        return kAddressMarkNotFound;  // removed again at once
      case State::kLocked:
      case State::kReplaced:
        return kTimeout;
      case State::kBad:
        break;
    }
    return kMediaTypeNotFound;  // another program put something else there meanwhile
  }

  // Gives the new file the image's name, never taking it from a file that has it by now.
  Named LinkIntoPlace(int fd, const std::string& temp) {
    if (!temp.empty()) return RenameNoReplace(temp, path_);
    const std::string self = NameOfOpenFile(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return Named::kDone;
    }
    return errno == EEXIST ? Named::kTaken : Named::kFailed;
  }

  static uint8_t FailCreate(int fd, const std::string& temp, int err) {
    if (!temp.empty()) unlink(temp.c_str());
    close(fd);
    return StatusForErrno(err);
  }

  std::string path_;
  off_t header_;  // 16 for .atr, 0 for .xfd
  MediumAccess access_;
  Layout layout_ = kNewLayout;  // the file's, once Refresh found it good
  int fd_ = -1;
  bool sync_each_write_ = true;  // false while SyncEachWrite groups the writes
  bool unsynced_ = false;        // written since the last sync, while grouped
  State state_ = State::kMissing;
  bool writable_ = false;
  Identity identity_{};
  ImageLock lock_;
  OperationFile operation_;
};

}  // namespace

std::string CheckImageFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};  // an unformatted disk; formatting creates the file
    return path + ": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + ": cannot be read: " + std::strerror(errno);
  std::string problem = CheckOpenImage(fd, st.st_size, IsAtrPath(path), path).problem;
  close(fd);
  return problem;
}

std::unique_ptr<Medium> OpenImageMedium(const std::string& path, const MediumAccess& access) {
  return std::make_unique<ImageMedium>(path, access);
}

}  // namespace disk
