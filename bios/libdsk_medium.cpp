#include "bios/libdsk_medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bios/atari_geometry.h"
#include "bios/host_file.h"
#include "bios/libdsk_image_check.h"
#include "bios/libdsk_translation.h"
#include "runtime/signals.h"

namespace disk {
namespace {

constexpr int kCylinders = atari::kTracks;  // head 0 only
constexpr int kLastSizeCode = 7;            // 16 KB, the largest sector a controller names

// The layout a format makes in an image type that stores no sector IDs (raw and its kin).
constexpr int kFixedSectorSize = atari::kSectorBytes;
constexpr int kFixedSectors = atari::kSectorsPerTrack;
constexpr uint8_t kFixedSizeCode = 1;

// Every density an Atari drive writes, double density first.
constexpr AtariLayout kAtariLayouts[] = {
    kDoubleDensityLayout,
    {atari::kDoubleSidedDensity, RECMODE_MFM, 18, 256, 2},  // the XF551
    {atari::kEnhancedDensity, RECMODE_MFM, 26, 128, 1},     // the 1050
    {atari::kSingleDensity, RECMODE_FM, 18, 128, 1},        // the 810
};
// The read/write gap of the numbered access (a controller uses it only when it writes).
constexpr uint8_t kNumberedGap = 0x0B;
// The rates a 40-track disk turns at in a real drive: a 360k drive's, and a 1.2M drive's with
// two steps a cylinder. The probe tries them in turn.
constexpr DasdMedia kProbedMedia[] = {{RATE_SD, false}, {RATE_DD, true}};

// INT 13h status of each LibDsk error; any error not listed is a controller failure.
struct DskErrorRow {
  dsk_err_t err;
  uint8_t status;
};
constexpr DskErrorRow kDskErrors[] = {
    {DSK_ERR_OK, kOk},
    {DSK_ERR_NOADDR, kSectorNotFound},       // no sector with that ID on the track
    {DSK_ERR_NODATA, kAddressMarkNotFound},  // the ID is there, its data address mark is not
    {DSK_ERR_RDONLY, kWriteProtected},       // write-protect tab, or an image opened read-only
    {DSK_ERR_DATAERR, kCrcError},            // the data field fails its CRC
    {DSK_ERR_NOTRDY, kTimeout},              // no disk in the drive
    {DSK_ERR_SEEKFAIL, kSeekFailure},
    {DSK_ERR_CTRLR, kControllerFailure},
    {DSK_ERR_OVERRUN, kOverrun},  // the data came faster than it was taken
    {DSK_ERR_CHANGED, kDiskChanged},
};

// The media/drive combination of each DASD type (service 17h).
struct DasdRow {
  uint8_t dasd_type;
  dsk_rate_t rate;  // LibDsk's names: RATE_SD 250 kbit/s, RATE_DD 300 kbit/s, RATE_HD 500 kbit/s
  bool double_step;
};
constexpr DasdRow kDasdMedia[] = {
    {1, RATE_SD, false},  // 360k disk in a 360k drive: 250 kbit/s
    {2, RATE_DD, true},   // 360k disk in a 1.2M drive: 300 kbit/s, 40 tracks on the drive's 80
    {3, RATE_HD, false},  // 1.2M disk in a 1.2M drive: 500 kbit/s
    {4, RATE_SD, false},  // 720k disk in a 720k drive: 250 kbit/s
};
// Before any DASD type is set, a drive runs its own kind of disk.
struct NativeRow {
  uint8_t drive_type;
  dsk_rate_t rate;
};
constexpr NativeRow kNativeMedia[] = {
    {1, RATE_SD},  // 360k 5.25-inch
    {2, RATE_HD},  // 1.2M 5.25-inch
    {3, RATE_SD},  // 720k 3.5-inch
    {4, RATE_HD},  // 1.44M 3.5-inch
};

// Image types that hold the sectors alone: the file is every sector of an Atari disk of one
// density (its size tells which), and a file of any other size is another disk (a PC 720K
// image, say). A format makes a double-density one.
constexpr const char* kSectorDumpDrivers[] = {"raw", "rawoo", "rawob", "logical"};
constexpr off_t kSectorDumpBytes = atari::kRawImageBytes;

// "92160 (sd), 133120 (ed), 184320 (dd) or 368640 (dsdd) bytes": the sizes a sector dump has.
std::string SectorDumpSizes() {
  std::array<atari::DiskGeometry, std::size(kAtariLayouts)> sizes{};
  std::transform(std::begin(kAtariLayouts), std::end(kAtariLayouts), sizes.begin(),
                 [](const AtariLayout& layout) { return layout.geometry; });
  std::sort(sizes.begin(), sizes.end(), [](atari::DiskGeometry a, atari::DiskGeometry b) {
    return atari::RawImageBytes(a) < atari::RawImageBytes(b);
  });
  std::string text;
  for (size_t i = 0; i < sizes.size(); ++i) {
    text += (i == 0                  ? ""
             : i + 1 == sizes.size() ? " or "
                                     : ", ") +
            std::to_string(atari::RawImageBytes(sizes[i])) + " (" + atari::DensityWord(sizes[i]) +
            ")";
  }
  return text + " bytes";
}

// LibDsk drivers that are not image files, so no extension names them.
constexpr const char* kNotImageDrivers[] = {"floppy", "remote", "rcpmfs"};
constexpr const char* kFloppyDriver = "floppy";
// Image types whose LibDsk driver crashes making a new file (apridisk writes through a file it
// never opened): a missing image of such a type is refused, since its first format would crash.
constexpr const char* kDriversThatCannotCreate[] = {"apridisk"};
constexpr const char* kDoubleStepOption = "DOUBLESTEP";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsDriver(const std::string& name) {
  for (int i = 0;; ++i) {
    char* driver = nullptr;
    dsk_type_enum(i, &driver);
    if (driver == nullptr) return false;
    if (name == driver) return true;
  }
}

bool IsImageDriver(const std::string& name) {
  return IsDriver(name) && std::none_of(std::begin(kNotImageDrivers), std::end(kNotImageDrivers),
                                        [&](const char* d) { return name == d; });
}

bool IsSectorDump(const std::string& type) {
  return std::any_of(std::begin(kSectorDumpDrivers), std::end(kSectorDumpDrivers),
                     [&](const char* d) { return type == d; });
}

// Gives the new file at `path` the size of a sector dump of the whole disk. 0 or the errno.
int ReserveWholeDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ReserveSpace(fd, kSectorDumpBytes);
  close(fd);
  return err;
}

// The exit cleanups (a signal's image save among them) wait while LibDsk is inside a call or a
// save runs, so that they never meet half-changed state.
using SignalsHeld = rt::ExitCleanupsHeld;

// What makes the file at the target's path no disk for its driver; empty when nothing does.
// Real-drive types (floppy:, remote:) take devices; image types take regular files no larger
// than any 40-track disk, and a sector dump (raw:) exactly this disk's size. Pipes and sockets
// are never a disk: opening one would block.
std::string FileKindProblem(const LibDskTarget& target, const struct stat& st) {
  const std::string& type = target.open_types.front();
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  if (S_ISDIR(st.st_mode)) return target.path + ": a folder, not a disk image";
  if (IsImageDriver(type)) {
    if (device) return target.path + ": a device, not a disk image file";
    if (!S_ISREG(st.st_mode)) return target.path + ": not a regular file (a pipe or a socket)";
    if (st.st_size > kLargestLibDskImageBytes) {
      return target.path + ": " + std::to_string(st.st_size) + " bytes, far larger than any " +
             std::to_string(atari::kTracks) + "-track disk image";
    }
    if (IsSectorDump(type) && !LayoutOfSectorDump(st.st_size)) {
      return WrongSizeProblem(target.path, st.st_size, "a " + type + " image", SectorDumpSizes());
    }
    return {};
  }
  if (!device && !S_ISREG(st.st_mode)) {
    return target.path + ": not a drive (a pipe or a socket)";
  }
  return {};
}

// Why LibDsk did not open the target, in words. LibDsk's own text for a failed read is whatever
// errno last held, often a "No such file or directory" left from a look of its own.
std::string OpenRefusal(const LibDskTarget& target, const struct stat& st, dsk_err_t err) {
  if (target.open_types.front() == kFloppyDriver) {
    return "LibDsk's floppy driver cannot use it: it takes the drives of a PC floppy controller "
           "(block devices such as /dev/fd0)";
  }
  if (S_ISREG(st.st_mode) && st.st_size == 0) {
    return "an empty file, no disk image (remove it, and a format makes a new one there)";
  }
  std::string types;
  for (const std::string& t : target.open_types) types += (types.empty() ? "" : " or ") + t;
  std::string why = dsk_strerror(err);
  if (err == DSK_ERR_NOTME) {
    why = target.open_types.size() == 1 ? "not an image of that type, or a damaged one"
                                        : "not an image of these types, or a damaged one";
  } else if (err == DSK_ERR_SYSERR) {
    why = "the file ends before the image it begins (cut short or damaged)";
  }
  return "LibDsk cannot open it as " + types + ": " + why;
}

class LibDskMedium : public Medium {
 public:
  LibDskMedium(LibDskTarget target, const MediumAccess& access)
      : target_(std::move(target)), access_(access) {
    cleanup_ = rt::AddExitCleanup([this] { Save(); });  // no one to tell at a signal
  }
  ~LibDskMedium() override {
    SignalsHeld held;  // the cleanup goes with the save: it never runs on a medium half gone
    Save();
    rt::RemoveExitCleanup(cleanup_);
  }
  LibDskMedium(const LibDskMedium&) = delete;
  LibDskMedium& operator=(const LibDskMedium&) = delete;

  uint8_t Read(const Geometry& g, int cylinder, int head, int sector, uint8_t* out) override {
    SignalsHeld held;
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector, /*writing=*/false))
      return status;
    const DSK_GEOMETRY geom = LibDskGeometry(g, HeadsOfImage());
    return StatusForDskError(dsk_pread(drv_, &geom, out, cylinder, head, sector));
  }

  uint8_t Write(const Geometry& g, int cylinder, int head, int sector, const uint8_t* in) override {
    SignalsHeld held;
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector, /*writing=*/true))
      return status;
    const DSK_GEOMETRY geom = LibDskGeometry(g, HeadsOfImage());
    const dsk_err_t err = dsk_pwrite(drv_, &geom, in, cylinder, head, sector);
    if (err == DSK_ERR_OK) changed_ = true;
    return StatusForDskError(err);
  }

  uint8_t Verify(const Geometry& g, int cylinder, int head, int sector) override {
    SignalsHeld held;
    if (uint8_t status = CheckSectorAccess(g, cylinder, head, sector, /*writing=*/false))
      return status;
    const DSK_GEOMETRY geom = LibDskGeometry(g, HeadsOfImage());
    std::vector<uint8_t> scratch(static_cast<size_t>(g.sector_size));
    return StatusForDskError(dsk_pread(drv_, &geom, scratch.data(), cylinder, head, sector));
  }

  uint8_t Format(const Geometry& g, int cylinder, int head, int count,
                 const AddressField* fields) override {
    SignalsHeld held;
    uint8_t status = Open(/*writing=*/true);
    if (status == kAddressMarkNotFound && missing_) status = Create();
    if (status == kOk && held_ == Held::kCopy && !changed_ && OfAnotherDensity()) {
      status = StartAfresh();
    }
    if (status != kOk) return status;
    ApplyDasdType(g);
    if (head != 0 || cylinder < 0 || cylinder >= kCylinders) return kSectorNotFound;
    if (count < 1 || g.sector_size == 0) return kBadCommand;
    // The address fields go to LibDsk as given, in list order: the track's interleave is the
    // BIOS disk module's.
    std::vector<DSK_FORMAT> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (fields[i].size_code > kLastSizeCode) return kBadCommand;
      list[i] = DSK_FORMAT{fields[i].cylinder, fields[i].head, fields[i].record,
                           size_t{128} << fields[i].size_code};
    }
    if (held_ != Held::kDirect && !has_ids_ &&
        (g.sector_size != kFixedSectorSize ||
         !FieldsAreOneLayout(cylinder, head, count, fields, kFixedSectors, kFixedSizeCode))) {
      return kBadCommand;  // the image has no room for another layout
    }
    DSK_GEOMETRY geom = LibDskGeometry(g);
    geom.dg_sectors = static_cast<dsk_psect_t>(count);  // LibDsk takes this many address fields
    const dsk_err_t err = dsk_pformat(drv_, &geom, cylinder, head, list.data(), g.fill);
    if (err == DSK_ERR_OK) changed_ = true;
    return StatusForDskError(err);
  }

  std::string OperationEnded() override { return Save(); }

  std::optional<atari::DiskGeometry> AtariGeometry() override {
    SignalsHeld held;
    if (Open(/*writing=*/false) != kOk) return std::nullopt;
    const AtariLayout* layout = Layout();
    return layout != nullptr ? std::optional(layout->geometry) : std::nullopt;
  }

  uint8_t ReadNumbered(int n, uint8_t* out) override {
    SignalsHeld held;
    Numbered at{};
    if (uint8_t status = LocateNumbered(n, /*writing=*/false, at)) return status;
    std::vector<uint8_t> whole(at.geom.dg_secsize);
    const dsk_err_t err =
        dsk_pread(drv_, &at.geom, whole.data(), at.place.cylinder, at.place.head, at.place.sector);
    if (err == DSK_ERR_OK) std::copy_n(whole.begin(), at.bytes, out);
    return StatusForDskError(err);
  }

  uint8_t WriteNumbered(int n, const uint8_t* in) override {
    SignalsHeld held;
    Numbered at{};
    if (uint8_t status = LocateNumbered(n, /*writing=*/true, at)) return status;
    // A boot sector of a 256-byte disk keeps the half the Atari does not use.
    std::vector<uint8_t> whole(at.geom.dg_secsize);
    if (static_cast<size_t>(at.bytes) < whole.size()) {
      dsk_pread(drv_, &at.geom, whole.data(), at.place.cylinder, at.place.head, at.place.sector);
    }
    std::copy_n(in, at.bytes, whole.begin());
    const dsk_err_t err =
        dsk_pwrite(drv_, &at.geom, whole.data(), at.place.cylinder, at.place.head, at.place.sector);
    if (err == DSK_ERR_OK) changed_ = true;
    return StatusForDskError(err);
  }
  std::string LockForRun() override {
    SignalsHeld held;
    return access_.lock ? lock_.Take(target_.path) : std::string();
  }

 private:
  enum class Held {
    kNone,    // nothing open
    kImage,   // the image itself, for reading only
    kCopy,    // a copy of the image beside it, saved over it when the operation ends
    kNew,     // a new image made by a format where there was none, renamed into place
    kDirect,  // a real drive or device: used as it is
  };

  // Opens what the access needs: the image for a read, a copy of it for the first write or
  // format of an operation. Sets missing_ (status 02h) when there is no file.
  uint8_t Open(bool writing) {
    if (!SameFileAsOperation()) return kTimeout;
    if (writing && access_.read_only) return StatusForDskError(DSK_ERR_RDONLY);
    if (held_ != Held::kNone) {
      if (!writing || held_ != Held::kImage) return kOk;
      if (!writable_) return StatusForDskError(DSK_ERR_RDONLY);
      CloseDriver();  // nothing was written through it; the copy takes over
      held_ = Held::kNone;
    }
    missing_ = false;
    struct stat st {};
    if (stat(target_.path.c_str(), &st) != 0) {
      missing_ = errno == ENOENT || errno == ENOTDIR;
      return missing_ ? uint8_t{kAddressMarkNotFound} : StatusForErrno(errno);
    }
    // Put there since the start-up (from the shell letter, say): a pipe, a device for an image
    // type, or a file no disk could fill is no disk this drive can read.
    if (!FileKindProblem(target_, st).empty()) return kMediaTypeNotFound;
    if (!S_ISREG(st.st_mode)) {
      if (uint8_t status = OpenDriver(target_.path)) return status;
      held_ = Held::kDirect;
      return kOk;
    }
    if (access_.lock) {
      if (uint8_t status = LockCurrentImage()) return status;
    }
    // No write permission bit at all is the write-protect tab, for root too.
    writable_ = (st.st_mode & 0222) != 0 && access(target_.path.c_str(), W_OK) == 0;
    if (!writing) {
      if (uint8_t status = OpenImageForReading(st)) return status;
      held_ = Held::kImage;
      return kOk;
    }
    if (!writable_) return StatusForDskError(DSK_ERR_RDONLY);
    if (const int err = copy_.CopyOf(target_.path, st)) {
      if (err != ESTALE) {
        // Said when the operation ends; a refusal (03h) says itself what it is.
        if (StatusForErrno(err) != kWriteProtected) copy_failed_ = err;
        return StatusForErrno(err);
      }
      operation_.MarkReplaced();  // another file took the name since the look above
      return kTimeout;
    }
    if (uint8_t status = OpenDriver(copy_.path)) {
      copy_.Discard();
      return status;
    }
    held_ = Held::kCopy;
    return kOk;
  }

  // Whether the name still leads to the file (or the absence of one) the operation started
  // with; one that cannot be looked at is left to the open to report.
  bool SameFileAsOperation() {
    const std::optional<FileIdentity> now = IdentityAt(target_.path);
    return !now || operation_.Same(*now);
  }

  // A file put in place of the image meanwhile is locked too, unless another program has it.
  uint8_t LockCurrentImage() {
    const int fd = open(target_.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return StatusForErrno(errno);
    const bool held = lock_.Covers(fd) || lock_.Adopt(fd);
    close(fd);
    return held ? uint8_t{kOk} : uint8_t{kTimeout};  // the disk is in another program's drive
  }

  // LibDsk opens its files for writing where it may: a read-only medium lets it see a copy in
  // memory of the file `st` found.
  uint8_t OpenImageForReading(const struct stat& st) {
    if (!access_.read_only) return OpenDriver(target_.path);
    const int from = open(target_.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return StatusForErrno(errno);
    struct stat opened {};
    if (fstat(from, &opened) != 0 || IdentityOf(opened) != IdentityOf(st)) {
      close(from);
      operation_.MarkReplaced();  // another file took the name since the look
      return kTimeout;
    }
    memory_copy_ = MemoryCopyOf(from);
    const int err = errno;
    close(from);
    if (memory_copy_ < 0) return StatusForErrno(err);
    const uint8_t status = OpenDriver(NameOfOpenFile(memory_copy_));
    if (status != kOk) DropMemoryCopy();
    return status;
  }

  void DropMemoryCopy() {
    if (memory_copy_ >= 0) close(memory_copy_);
    memory_copy_ = -1;
  }

  // A format where there is no image: a new one of the target's type, beside the path.
  uint8_t Create() {
    if (const int err = copy_.NewBeside(target_.path)) return StatusForErrno(err);
    const dsk_err_t made =
        dsk_creat(&drv_, copy_.path.c_str(), target_.create_type.c_str(), nullptr);
    if (made != DSK_ERR_OK) {
      drv_ = nullptr;
      copy_.Discard();
      return StatusForDskError(made);
    }
    // A sector dump has the whole disk's size from the start, so that a format broken off
    // leaves an image the next start-up takes (the tracks not yet formatted hold 00h).
    if (IsSectorDump(target_.create_type)) {
      if (const int err = ReserveWholeDisk(copy_.path)) {
        CloseDriver();
        copy_.Discard();
        return StatusForErrno(err);
      }
    }
    opened_type_ = target_.create_type;
    opened_file_ = copy_.path;
    AfterOpen();
    missing_ = false;
    writable_ = true;
    held_ = Held::kNew;
    return kOk;
  }

  // The image of another density that a first format of the operation turns into a double-
  // density one: the working copy starts again as a new image of the type that opened it (a
  // sector dump at the double-density size), and keeps the image's permissions.
  bool OfAnotherDensity() {
    const AtariLayout* layout = Layout();
    return layout != nullptr && layout->geometry != atari::kDoubleDensity;
  }
  uint8_t StartAfresh() {
    CloseDriver();
    const dsk_err_t made = dsk_creat(&drv_, copy_.path.c_str(), opened_type_.c_str(), nullptr);
    if (made != DSK_ERR_OK) {
      drv_ = nullptr;
      copy_.Discard();
      held_ = Held::kNone;
      return StatusForDskError(made);
    }
    if (IsSectorDump(opened_type_)) {
      if (const int err = ReserveWholeDisk(copy_.path)) {
        CloseDriver();
        copy_.Discard();
        held_ = Held::kNone;
        return StatusForErrno(err);
      }
    }
    opened_file_ = copy_.path;
    AfterOpen();  // nothing changed yet: a format that fails at once leaves the image as it was
    return kOk;
  }

  // The layout of the disk held, looked for once an open: from the sector IDs of cylinder 0
  // (ProbeAtariLayout) of a real drive or an image type that has them, from the file's size for
  // a sector dump.
  const AtariLayout* Layout() {
    if (!layout_looked_) {
      layout_looked_ = true;
      layout_ = FindLayout();
    }
    return layout_ ? &*layout_ : nullptr;
  }
  std::optional<AtariLayout> FindLayout() {
    if (drv_ == nullptr) return std::nullopt;
    numbered_media_ = kProbedMedia[0];
    if (held_ == Held::kDirect) {
      // Each rate in turn, and at each DD first (ProbeAtariLayout): the IDs of cylinder 0.
      for (const DasdMedia& media : kProbedMedia) {
        ApplyDoubleStep(media.double_step);
        if (std::optional<AtariLayout> found = ProbeAtariLayout(drv_, media.rate)) {
          numbered_media_ = media;
          return found;
        }
      }
      return std::nullopt;
    }
    if (IsSectorDump(opened_type_)) {
      struct stat st {};
      if (stat(opened_file_.c_str(), &st) != 0) return std::nullopt;
      return LayoutOfSectorDump(st.st_size);
    }
    // The IDs LibDsk reports, not dsk_getgeom: where a driver has no geometry of its own, that
    // reads sector 1 as a PC or CP/M boot sector, and divides by what it finds there.
    return ProbeAtariLayout(drv_, numbered_media_.rate);
  }
  // The sides of an image file, which a sector dump needs to find its tracks.
  int HeadsOfImage() {
    if (held_ == Held::kDirect) return 1;  // the controller steps to the track itself
    const AtariLayout* layout = Layout();
    return layout != nullptr ? layout->heads : 1;
  }

  // Where a numbered access finds sector n, once the medium is open for it.
  struct Numbered {
    DSK_GEOMETRY geom;
    atari::CylinderHeadSector place;
    int bytes;  // what the Atari moves of it
  };
  uint8_t LocateNumbered(int n, bool writing, Numbered& at) {
    if (uint8_t status = Open(writing)) return status;
    const AtariLayout* layout = Layout();
    if (layout == nullptr) return kMediaTypeNotFound;
    if (n < 1 || n > layout->geometry.sectors) return kSectorNotFound;
    if (held_ == Held::kDirect) ApplyDoubleStep(numbered_media_.double_step);
    at.geom = LibDskGeometry(*layout, numbered_media_.rate);
    at.place = *atari::CylinderHeadOf(layout->geometry, n);  // a floppy: n is on it
    at.bytes = atari::SectorBytesOf(layout->geometry, n);
    return kOk;
  }

  uint8_t OpenDriver(const std::string& file) {
    // Put there since the start-up, or damaged since: LibDsk never reads what the checks refuse.
    if (!LibDskImageFileProblem(target_.open_types, file).empty()) return kMediaTypeNotFound;
    dsk_err_t err = DSK_ERR_NOTME;
    for (const std::string& type : target_.open_types) {
      err = dsk_open(&drv_, file.c_str(), type.c_str(), nullptr);
      if (err == DSK_ERR_OK) {
        opened_type_ = type;
        break;
      }
      drv_ = nullptr;
    }
    if (err != DSK_ERR_OK) return StatusForDskError(err);
    opened_file_ = file;
    AfterOpen();
    return kOk;
  }

  void AfterOpen() {
    dsk_set_retry(drv_, 1);  // the BIOS disk module makes its own attempts
    changed_ = false;
    double_step_ = -1;
    layout_looked_ = false;
    // Image types with sector IDs answer this; raw and its kin do not.
    DSK_GEOMETRY geom = LibDskGeometry(Geometry{kFixedSectorSize, kFixedSectors, 0, 0, 0, 1, 1});
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    has_ids_ = dsk_ptrackids(drv_, &geom, 0, 0, &count, &ids) != DSK_ERR_NOTIMPL;
    if (ids != nullptr) dsk_free(ids);
    has_double_step_ = false;
    for (int i = 0;; ++i) {
      char* name = nullptr;
      if (dsk_option_enum(drv_, i, &name) != DSK_ERR_OK || name == nullptr) break;
      if (std::strcmp(name, kDoubleStepOption) == 0) has_double_step_ = true;
    }
  }

  void CloseDriver() {
    if (drv_ != nullptr) dsk_close(&drv_);
    drv_ = nullptr;
  }

  // A drive that steps twice per cylinder does so from the DASD type in force at each access.
  void ApplyDasdType(const Geometry& g) {
    ApplyDoubleStep(MediaFor(g.dasd_type, g.drive_type).double_step);
  }
  void ApplyDoubleStep(bool double_step) {
    if (!has_double_step_) return;
    const int wanted = double_step ? 1 : 0;
    if (wanted != double_step_ && dsk_set_option(drv_, kDoubleStepOption, wanted) == DSK_ERR_OK) {
      double_step_ = wanted;
    }
  }

  // Opens and checks that the sector exists with the table's geometry.
  uint8_t CheckSectorAccess(const Geometry& g, int cylinder, int head, int sector, bool writing) {
    if (uint8_t status = Open(writing)) return status;
    ApplyDasdType(g);
    if (g.sector_size == 0 || head != 0 || cylinder < 0 || cylinder >= kCylinders || sector < 1 ||
        sector > g.last_sector) {
      return kSectorNotFound;
    }
    if (held_ == Held::kDirect) return kOk;  // the controller matches the sector IDs itself
    if (!has_ids_) {
      // The layout the file's size tells, as a controller would find it on the disk.
      const AtariLayout* found = Layout();
      const AtariLayout& layout = found != nullptr ? *found : kDoubleDensityLayout;
      if (layout.recording != RECMODE_MFM) return kAddressMarkNotFound;
      return g.sector_size == layout.sector_bytes && sector <= layout.sectors_per_track
                 ? uint8_t{kOk}
                 : uint8_t{kSectorNotFound};
    }
    return FindSectorId(g, cylinder, head, sector);
  }

  // A controller reads a sector only when an ID on the track names its cylinder, head, record
  // and size; LibDsk's image drivers look at the record alone.
  uint8_t FindSectorId(const Geometry& g, int cylinder, int head, int sector) {
    const DSK_GEOMETRY geom = LibDskGeometry(g);
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    const dsk_err_t err = dsk_ptrackids(drv_, &geom, cylinder, head, &count, &ids);
    bool found = false;
    if (err == DSK_ERR_OK) {
      for (dsk_psect_t i = 0; i < count && !found; ++i) {
        found = ids[i].fmt_cylinder == static_cast<dsk_pcyl_t>(cylinder) &&
                ids[i].fmt_head == static_cast<dsk_phead_t>(head) &&
                ids[i].fmt_sector == static_cast<dsk_psect_t>(sector) &&
                ids[i].fmt_secsize == static_cast<size_t>(g.sector_size);
      }
    }
    if (ids != nullptr) dsk_free(ids);
    if (err != DSK_ERR_OK) return StatusForDskError(err);
    if (found) return kOk;
    // A track of sectors recorded the other way (an FM disk to an MFM access) shows a controller
    // no address mark at all; LibDsk's drivers say so on reading an ID (of a track that has
    // some: see ProbeAtariLayout).
    DSK_FORMAT id{};
    if (count > 0 && dsk_psecid(drv_, &geom, cylinder, head, &id) == DSK_ERR_NOADDR) {
      return kAddressMarkNotFound;
    }
    return kSectorNotFound;
  }

  // Ends the operation's use of the medium: a copy or new image that was written is closed (so
  // LibDsk writes it out), synced and renamed over the image, as long as the name still leads to
  // the file the operation started with (for a new image: to none); anything else is let go.
  // Returns an empty text, or why the image keeps its old contents and where the new ones are,
  // or that the operation's file was replaced.
  std::string Save() {
    SignalsHeld held;
    std::string problem = SaveChanges();
    if (problem.empty()) problem = operation_.ReplacedMessage(target_.path);
    if (problem.empty() && copy_failed_ != 0) {
      problem = "The image " + copy_.save_path +
                " was not changed: no working copy of it could be made beside it (" +
                std::strerror(copy_failed_) + "), so its writes failed. It keeps what it held " +
                "before.";
    }
    copy_failed_ = 0;
    operation_.End();
    return problem;
  }

  std::string SaveChanges() {
    if (drv_ == nullptr) return {};
    const bool changed = changed_ || dsk_dirty(drv_) != 0;
    const dsk_err_t closed = dsk_close(&drv_);
    drv_ = nullptr;
    DropMemoryCopy();
    std::string problem;
    if (held_ == Held::kCopy || held_ == Held::kNew) {
      if (!changed) {
        copy_.Discard();
      } else if (closed != DSK_ERR_OK) {
        problem = "The image " + copy_.save_path + " was not saved: " + dsk_strerror(closed) +
                  ". It keeps what it held before.";
        copy_.Discard();
      } else {
        // The written copy stays beside the image, so nothing of the operation is lost.
        switch (copy_.ReplaceImage(lock_, operation_.File().value_or(FileIdentity{}))) {
          case Named::kDone:
            break;
          case Named::kTaken:
            operation_.MarkReplaced();
            problem = operation_.WhatHappened(target_.path) +
                      ", so the changes were not saved: the file that has the name now was left "
                      "as it is, and the changes are in " +
                      copy_.path + ".";
            break;
          case Named::kFailed:
            problem = "The image " + copy_.save_path + " was not saved: " + std::strerror(errno) +
                      ". The changes are in " + copy_.path + ".";
            break;
        }
      }
    }
    held_ = Held::kNone;
    changed_ = false;
    return problem;
  }

  LibDskTarget target_;
  MediumAccess access_;
  int memory_copy_ = -1;  // what LibDsk reads of a read-only medium's image
  ImageLock lock_;
  OperationFile operation_;  // the file the operation started with
  int cleanup_ = 0;
  DSK_PDRIVER drv_ = nullptr;
  Held held_ = Held::kNone;
  WorkingCopy copy_;       // the working file of kCopy and kNew
  bool missing_ = false;   // the last look found no file
  bool writable_ = false;  // the image may be written (permission bits and access)
  bool changed_ = false;   // written or formatted since opened
  int copy_failed_ = 0;    // the errno of a working copy this operation could not make
  bool has_ids_ = true;    // the driver reports sector IDs
  bool has_double_step_ = false;
  int double_step_ = -1;     // the driver's DOUBLESTEP setting, -1 before the first access
  std::string opened_type_;  // the driver that opened the file LibDsk works on, and that file
  std::string opened_file_;
  bool layout_looked_ = false;  // layout_ was looked for since the last open
  std::optional<AtariLayout> layout_;
  DasdMedia numbered_media_ = kProbedMedia[0];  // the rate the numbered access runs at
};

}  // namespace

uint8_t StatusForDskError(dsk_err_t err) {
  for (const DskErrorRow& row : kDskErrors) {
    if (row.err == err) return row.status;
  }
  return kControllerFailure;
}

DasdMedia MediaFor(uint8_t dasd_type, uint8_t drive_type) {
  for (const DasdRow& row : kDasdMedia) {
    if (row.dasd_type == dasd_type) return {row.rate, row.double_step};
  }
  for (const NativeRow& row : kNativeMedia) {
    if (row.drive_type == drive_type) return {row.rate, false};
  }
  return {RATE_SD, false};
}

DSK_GEOMETRY LibDskGeometry(const Geometry& g, int heads) {
  DSK_GEOMETRY geom{};
  geom.dg_sidedness = SIDES_ALT;
  geom.dg_cylinders = kCylinders;
  geom.dg_heads = static_cast<dsk_phead_t>(heads);
  geom.dg_sectors = static_cast<dsk_psect_t>(g.last_sector);
  geom.dg_secbase = 1;
  geom.dg_secsize = static_cast<size_t>(g.sector_size);
  geom.dg_datarate = MediaFor(g.dasd_type, g.drive_type).rate;
  geom.dg_rwgap = g.rw_gap;
  geom.dg_fmtgap = g.format_gap;
  geom.dg_fm = RECMODE_MFM;  // no RECMODE_COMPLEMENT: the BIOS disk module complements
  geom.dg_nomulti = 1;       // one head: never run on to head 1
  geom.dg_noskip = 0;
  return geom;
}

std::optional<AtariLayout> LayoutOfSectorDump(int64_t bytes) {
  for (const AtariLayout& layout : kAtariLayouts) {
    if (atari::RawImageBytes(layout.geometry) == bytes) return layout;
  }
  return std::nullopt;
}

std::optional<AtariLayout> ProbeAtariLayout(DSK_PDRIVER drv, dsk_rate_t rate) {
  // Whether the track on `head` of cylinder 0 holds the layout's sectors: an ID read in its
  // recording mode (a controller finds only the IDs of its own mode) has the layout's size,
  // and where the driver lists a track's IDs (image types) there are as many as the layout has.
  // The list first: LibDsk's CPCEMU drivers divide by the count reading an ID of a track of none.
  auto holds = [&](const AtariLayout& layout, int head) {
    const DSK_GEOMETRY geom = LibDskGeometry(layout, rate);
    const auto h = static_cast<dsk_phead_t>(head);
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    const dsk_err_t listed = dsk_ptrackids(drv, &geom, 0, h, &count, &ids);
    if (ids != nullptr) dsk_free(ids);
    if (listed == DSK_ERR_OK && count != static_cast<dsk_psect_t>(layout.sectors_per_track)) {
      return false;
    }
    DSK_FORMAT id{};
    return dsk_psecid(drv, &geom, 0, h, &id) == DSK_ERR_OK &&
           id.fmt_secsize == static_cast<size_t>(layout.sector_bytes);
  };
  // One side's densities in turn, DD first; a second side of the same sectors makes it DSDD.
  for (const AtariLayout& layout : kAtariLayouts) {
    if (layout.heads != 1 || !holds(layout, 0)) continue;
    for (const AtariLayout& two_sided : kAtariLayouts) {
      if (two_sided.heads == 2 && two_sided.recording == layout.recording &&
          two_sided.sector_bytes == layout.sector_bytes &&
          two_sided.sectors_per_track == layout.sectors_per_track && holds(two_sided, 1)) {
        return two_sided;
      }
    }
    return layout;
  }
  return std::nullopt;
}

DSK_GEOMETRY LibDskGeometry(const AtariLayout& layout, dsk_rate_t rate) {
  DSK_GEOMETRY geom{};
  geom.dg_sidedness = SIDES_ALT;
  geom.dg_cylinders = kCylinders;
  geom.dg_heads = static_cast<dsk_phead_t>(layout.heads);
  geom.dg_sectors = static_cast<dsk_psect_t>(layout.sectors_per_track);
  geom.dg_secbase = 1;
  geom.dg_secsize = static_cast<size_t>(layout.sector_bytes);
  geom.dg_datarate = rate;
  geom.dg_rwgap = kNumberedGap;
  geom.dg_fmtgap = kNumberedGap;
  geom.dg_fm = layout.recording;  // no RECMODE_COMPLEMENT: the caller complements
  geom.dg_nomulti = 1;
  geom.dg_noskip = 0;
  return geom;
}

std::optional<LibDskTarget> LibDskTargetFor(const std::string& spec) {
  const size_t colon = spec.find(':');
  if (colon != std::string::npos && colon > 0) {
    const std::string type = Lower(spec.substr(0, colon));
    if (IsDriver(type)) return LibDskTarget{spec.substr(colon + 1), {type}, type};
  }
  const size_t slash = spec.rfind('/');
  const size_t dot = spec.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string extension = Lower(spec.substr(dot + 1));
  // CPCEMU images of both kinds are called .dsk.
  if (extension == "dsk") return LibDskTarget{spec, {"dsk", "edsk"}, "dsk"};
  if (IsImageDriver(extension)) return LibDskTarget{spec, {extension}, extension};
  return std::nullopt;
}

bool IsImageFileTarget(const LibDskTarget& target) {
  return IsImageDriver(target.open_types.front());
}

std::string CheckLibDskMedium(const LibDskTarget& target, bool read_only) {
  const std::string& type = target.open_types.front();
  if (target.path.empty()) return type + ": no file or device named after the type";
  struct stat st {};
  if (stat(target.path.c_str(), &st) != 0) {
    // A missing image is an unformatted disk: formatting creates it. A drive must be there.
    const int err = errno;
    if (err == ENOENT &&
        std::any_of(std::begin(kDriversThatCannotCreate), std::end(kDriversThatCannotCreate),
                    [&](const char* d) { return target.create_type == d; })) {
      return target.path + ": not there, and LibDsk cannot make a new " + target.create_type +
             " image (it crashes): make the image elsewhere, or use another type";
    }
    if (err == ENOENT && type != kFloppyDriver) return {};
    return target.path + ": " + std::strerror(err);
  }
  if (std::string problem = FileKindProblem(target, st); !problem.empty()) return problem;
  if (std::string problem = LibDskImageFileProblem(target.open_types, target.path);
      !problem.empty()) {
    return target.path + ": " + problem;
  }
  std::string file = target.path;
  int memory_copy = -1;
  if (read_only && S_ISREG(st.st_mode)) {
    const int from = open(target.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    memory_copy = from < 0 ? -1 : MemoryCopyOf(from);
    const int err = errno;
    if (from >= 0) close(from);
    if (memory_copy < 0) return target.path + ": cannot be read: " + std::strerror(err);
    file = NameOfOpenFile(memory_copy);
  }
  dsk_err_t err = DSK_ERR_NOTME;
  for (const std::string& t : target.open_types) {
    DSK_PDRIVER drv = nullptr;
    const dsk_err_t tried = dsk_open(&drv, file.c_str(), t.c_str(), nullptr);
    if (tried == DSK_ERR_OK) {
      dsk_close(&drv);  // nothing written: LibDsk leaves the file as it was
      err = DSK_ERR_OK;
      break;
    }
    if (err == DSK_ERR_NOTME) err = tried;  // a type that knew the file says more
  }
  if (memory_copy >= 0) close(memory_copy);
  if (err == DSK_ERR_OK) return {};
  return target.path + ": " + OpenRefusal(target, st, err);
}

std::unique_ptr<Medium> OpenLibDskMedium(const LibDskTarget& target, const MediumAccess& access) {
  return std::make_unique<LibDskMedium>(target, access);
}

}  // namespace disk
