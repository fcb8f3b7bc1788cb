#include "bios/image_medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/host_file.h"

namespace disk {
namespace {

using atari::kBootSectorBytes;
using atari::kSectors;
using atari::kSectorsPerTrack;
using atari::kTracks;
constexpr int kSectorSize = atari::kSectorBytes;
constexpr int kSizeCode256 = 1;  // address-field size code of a 256-byte sector
constexpr off_t kAtrHeaderBytes = atari::kAtrHeaderBytes;

// How the data part of a file lays out the sectors; the size of the data part tells them apart.
struct Layout {
  int boot_slot;     // bytes each of sectors 1-3 takes in the file
  off_t data_bytes;  // sectors 1-3 in their slots, then sectors 4-720 whole
  const char* what;  // for messages, after "a double-density .atr image"
};
constexpr Layout MakeLayout(int boot_slot, const char* what) {
  return {boot_slot, atari::ImageDataBytes(boot_slot), what};
}
// The standard image, and the one every new file gets.
constexpr Layout kPacked = MakeLayout(kBootSectorBytes, "");  // 183936 data bytes
// A variant some tools make: sectors 1-3 in 256-byte slots, their first 128 bytes the sector.
// This medium keeps the second half of such a slot 00h, as those tools leave it, so that a
// reader that takes the whole slot sees what this medium reads.
constexpr Layout kSlotted =
    MakeLayout(kSectorSize, " with sectors 1-3 in 256-byte slots");  // 184320 data bytes
constexpr Layout kLayouts[] = {kPacked, kSlotted};
constexpr uint32_t kParagraphs = kPacked.data_bytes / 16;  // 11496

// The 16-byte ATR header of a 720-sector double-density image, little-endian fields.
struct AtrField {
  int offset;
  int size;
  uint32_t value;
};
constexpr AtrField kAtrMagic = {0, 2, atari::kAtrMagic};            // bytes 96h 02h
constexpr AtrField kAtrParagraphs = {2, 2, kParagraphs & 0xFFFF};   // data size / 16, bits 0-15
constexpr AtrField kAtrSectorSize = {4, 2, kSectorSize};            // bytes per sector
constexpr AtrField kAtrParagraphsHigh = {6, 1, kParagraphs >> 16};  // data size / 16, bits 16-23
constexpr AtrField kAtrUnused = {7, 8, 0};  // zero when written; other tools' flags are accepted
constexpr AtrField kAtrWriteProtect = {15, 1, 0};  // non-zero: a write-protected disk
constexpr AtrField kAtrHeader[] = {kAtrMagic,          kAtrParagraphs, kAtrSectorSize,
                                   kAtrParagraphsHigh, kAtrUnused,     kAtrWriteProtect};

uint32_t FieldValue(const uint8_t* header, const AtrField& f) {
  uint32_t v = 0;
  for (int i = std::min(f.size, 4) - 1; i >= 0; --i) v = (v << 8) | header[f.offset + i];
  return v;
}

}  // namespace

std::array<uint8_t, atari::kAtrHeaderBytes> NewAtrHeader() {
  std::array<uint8_t, kAtrHeaderBytes> h{};
  for (const AtrField& f : kAtrHeader) {
    for (int i = 0; i < f.size; ++i) h[f.offset + i] = i < 4 ? (f.value >> (8 * i)) & 0xFF : 0;
  }
  return h;
}

namespace {

// Where Atari sector n (1-720) lies in the data part of the file: `slot` bytes from `offset`,
// of which the first `bytes` are the sector and the rest stay 00h.
using Extent = atari::ImageExtent;
Extent SectorExtent(const Layout& layout, int n) {
  return atari::ImageSectorExtent(n, layout.boot_slot);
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
  const Layout* layout = nullptr;
  bool write_protected = false;  // by the .atr header's flag
};

const Layout* LayoutOfDataBytes(uint64_t data_bytes) {
  for (const Layout& layout : kLayouts) {
    if (static_cast<uint64_t>(layout.data_bytes) == data_bytes) return &layout;
  }
  return nullptr;
}

// "183936<unit> (or 184320<unit> with sectors 1-3 in 256-byte slots)"
std::string LayoutSizes(const std::string& unit) {
  return std::to_string(kPacked.data_bytes) + unit + " (or " + std::to_string(kSlotted.data_bytes) +
         unit + kSlotted.what + ")";
}

// The Atari's disks of 128-byte sectors, which a double-density drive cannot hold, by their
// sector count: named in the refusal of their images.
constexpr uint32_t kSmallSectorBytes = 128;
struct SmallSectorDisk {
  uint64_t sectors;
  const char* density;
};
constexpr std::array<SmallSectorDisk, 2> kSmallSectorDisks = {{
    {720, "single-density"},
    {1040, "enhanced-density"},
}};

// "enhanced-density image (1040 sectors of 128 bytes)" for an .atr of 128-byte sectors holding
// `data_bytes`.
std::string SmallSectorImage(uint64_t data_bytes) {
  for (const SmallSectorDisk& disk : kSmallSectorDisks) {
    if (data_bytes == disk.sectors * kSmallSectorBytes) {
      return std::string(disk.density) + " image (" + std::to_string(disk.sectors) +
             " sectors of " + std::to_string(kSmallSectorBytes) + " bytes)";
    }
  }
  return "image with " + std::to_string(kSmallSectorBytes) + "-byte sectors";
}

ImageCheck CheckOpenImage(int fd, off_t size, bool atr, const std::string& path) {
  const std::string name = path + ": ";
  if (!atr) {
    if (const Layout* layout = LayoutOfDataBytes(static_cast<uint64_t>(size))) {
      return {{}, layout};
    }
    return {WrongSizeProblem(path, size, "a double-density .xfd image", LayoutSizes(" bytes"))};
  }
  std::array<uint8_t, kAtrHeaderBytes> h{};
  if (size < kAtrHeaderBytes || !ReadAll(fd, h.data(), h.size(), 0)) {
    return {name + "too short for an .atr image (" + std::to_string(size) + " bytes)"};
  }
  if (FieldValue(h.data(), kAtrMagic) != kAtrMagic.value) {
    return {name + "not an .atr image (bad magic number in the header)"};
  }
  const uint32_t sector_size = FieldValue(h.data(), kAtrSectorSize);
  // The header's data size, not the file's, chooses the layout; the file must agree with it.
  const uint64_t data = 16ull * (FieldValue(h.data(), kAtrParagraphs) |
                                 (FieldValue(h.data(), kAtrParagraphsHigh) << 16));
  if (sector_size == kSmallSectorBytes) {
    return {name + SmallSectorImage(data) +
            "; a double-density image (256-byte sectors) is needed"};
  }
  if (sector_size != kSectorSize) {
    return {name + "sector size " + std::to_string(sector_size) +
            " in the header; a double-density image has " + std::to_string(kSectorSize)};
  }
  const Layout* layout = LayoutOfDataBytes(data);
  if (layout == nullptr) {
    return {name + "the header gives " + std::to_string(data) + " data bytes; a " +
            std::to_string(kSectors) + "-sector double-density image has " + LayoutSizes("")};
  }
  if (size != kAtrHeaderBytes + layout->data_bytes) {
    return {WrongSizeProblem(path, size, std::string("a double-density .atr image") + layout->what,
                             std::to_string(kAtrHeaderBytes + layout->data_bytes) + " bytes")};
  }
  return {{}, layout, FieldValue(h.data(), kAtrWriteProtect) != kAtrWriteProtect.value};
}

class ImageMedium : public Medium {
 public:
  ImageMedium(std::string path, const MediumAccess& access)
      : path_(std::move(path)), header_(IsAtrPath(path_) ? kAtrHeaderBytes : 0), access_(access) {}
  ~ImageMedium() override { Close(); }
  ImageMedium(const ImageMedium&) = delete;
  ImageMedium& operator=(const ImageMedium&) = delete;

  uint8_t Read(const Geometry& g, int cylinder, int head, int sector, uint8_t* out) override {
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector)) return status;
    std::array<uint8_t, kSectorSize> atari{};  // bytes 128-255 of sectors 1-3 read as 00h
    const Extent e = SectorExtent(*layout_, atari::AtariSector(cylinder, sector));
    if (!ReadAll(fd_, atari.data(), static_cast<size_t>(e.bytes), header_ + e.offset)) {
      return errno == 0 ? uint8_t{kSectorNotFound} : StatusForErrno(errno);
    }
    for (int i = 0; i < kSectorSize; ++i) out[i] = static_cast<uint8_t>(~atari[i]);
    return kOk;
  }

  uint8_t Write(const Geometry& g, int cylinder, int head, int sector, const uint8_t* in) override {
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector, /*writing=*/true))
      return status;
    const Extent e = SectorExtent(*layout_, atari::AtariSector(cylinder, sector));
    std::array<uint8_t, kSectorSize> atari{};  // the rest of a boot sector's slot stays 00h
    for (int i = 0; i < e.bytes; ++i) atari[i] = static_cast<uint8_t>(~in[i]);
    return WriteDurably(atari.data(), static_cast<size_t>(e.slot), header_ + e.offset);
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
    }
    // A track is one run of bytes in the file, sectors 1-3 of track 0 in their slots.
    const int first_sector = atari::AtariSector(cylinder, 1);
    const Extent first = SectorExtent(*layout_, first_sector);
    const Extent last = SectorExtent(*layout_, first_sector + kSectorsPerTrack - 1);
    std::vector<uint8_t> atari(static_cast<size_t>(last.offset + last.slot - first.offset),
                               static_cast<uint8_t>(~g.fill));  // the file holds the Atari view
    for (int n = first_sector; n < first_sector + kSectorsPerTrack; ++n) {
      const Extent e = SectorExtent(*layout_, n);
      std::fill(atari.begin() + (e.offset - first.offset) + e.bytes,
                atari.begin() + (e.offset - first.offset) + e.slot, 0);
    }
    return WriteDurably(atari.data(), atari.size(), header_ + first.offset);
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

  // Refreshes and checks that the sector can be reached: a disk in the drive, not write-
  // protected for a write, and the sector in the image with the table's geometry.
  uint8_t CheckSectorAccess(const Geometry& g, int cylinder, int head, int sector,
                            bool writing = false) {
    Refresh();
    if (state_ == State::kMissing) return kAddressMarkNotFound;  // an unformatted disk
    if (state_ == State::kBad) return kMediaTypeNotFound;
    // The disk is in another program's drive, or not the one the operation started with.
    if (state_ == State::kLocked || state_ == State::kReplaced) return kTimeout;
    if (writing && !writable_) return kWriteProtected;
    const int last = std::min(kSectorsPerTrack, g.last_sector);
    if (g.sector_size != kSectorSize || head != 0 || cylinder < 0 || cylinder >= kTracks ||
        sector < 1 || sector > last) {
      return kSectorNotFound;
    }
    return kOk;
  }

  // Success only once the bytes are in the file and synced.
  uint8_t WriteDurably(const uint8_t* data, size_t size, off_t offset) {
    if (!WriteAll(fd_, data, size, offset) || fdatasync(fd_) != 0) {
      const int err = errno;
      Close();  // look at the file afresh next time
      return StatusForErrno(err);
    }
    struct stat st {};
    if (fstat(fd_, &st) == 0) identity_ = IdentityOf(st);  // our own write is no disk change
    return kOk;
  }

  // Formatting an unformatted disk: the whole image appears at once, with its header and every
  // byte 00h, its space reserved (so a full PC disk fails here, and no image appears), and
  // locked before it takes the name. The new file has no name until then where the file system
  // can make one so (O_TMPFILE), so a killed format leaves nothing; elsewhere it is a named
  // file beside the image until it is linked into place. A file that took the name meanwhile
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
    const int reserved = ReserveSpace(fd, header_ + kPacked.data_bytes);
    if (reserved != 0) return FailCreate(fd, temp, reserved);
    if (header_ != 0) {
      const auto h = NewAtrHeader();
      if (!WriteAll(fd, h.data(), h.size(), 0)) return FailCreate(fd, temp, errno);
    }
    if (fsync(fd) != 0) return FailCreate(fd, temp, errno);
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
  const Layout* layout_ = &kPacked;  // the file's, once Refresh found it good
  int fd_ = -1;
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
