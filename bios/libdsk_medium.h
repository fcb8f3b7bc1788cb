// A medium over LibDsk: a real floppy drive (the "floppy" driver, /dev/fd0) or a disc image of a
// type LibDsk knows (imd, dsk, edsk, raw, ...). Sectors hold what the drive stores: the BIOS disk
// module complements, so LibDsk's own complement flag stays off.
//
// Geometry of the BIOS's accesses: taken from the parameter table at every access: MFM, 40
// cylinders, head 0, sector size 128 << byte 3, sectors 1..byte 4, read/write gap byte 5,
// format gap byte 7, fill byte 8; data rate and double stepping from the drive's DASD type
// (MediaFor). A place that does not exist in that geometry (head 1, cylinder 40 on, sector 0 or
// past byte 4) is 04h, and so is a sector whose ID (cylinder, head, record, size) is not on the
// track of an image: an access with the system's table (512-byte sectors) to an Atari disk
// fails with 04h, as on a real controller; a track of FM sectors (a single-density disk) shows
// an MFM access no address mark at all, 02h.
//
// The Atari disk held (AtariGeometry, ReadNumbered, WriteNumbered): single density is FM, 18
// sectors of 128 bytes a track; enhanced MFM, 26 x 128; double MFM, 18 x 256; double-sided
// double on both heads (atari::CylinderHeadOf places the sectors). Told once an open from the
// sector IDs of cylinder 0 of an image type that has them or of a real drive (the probe:
// ProbeAtariLayout), and from the size of a sector dump. The BIOS route stays double density:
// a disk of another density answers it as a controller would (SD 02h, ED 04h for a 256-byte
// sector, DSDD head 0 as a DD disk), and the first format of an operation on such an image
// starts the working copy afresh, so the saved image is a double-density one of its type.
// Numbered writes go to the working copy as the BIOS's do, and are saved with them.
// Image types without sector IDs (raw and its kin) hold every sector of one density, track
// after track in the driver's order (raw: both heads of a cylinder in turn); a file of any
// other size is refused at start-up and is no disk (0Ch) at an access. A new one is a
// double-density disk, the layout the format makes, and has that size from its creation on.
//
// Safety of image files: LibDsk keeps its image types in memory and rewrites the whole file in
// place when the drive is closed. So the first write or format of a menu operation copies the
// image to a new file beside it, LibDsk works on that copy, and OperationEnded closes LibDsk,
// syncs the copy and renames it over the image (the same happens at exit, SIGINT, SIGTERM and
// SIGHUP through rt::AddExitCleanup). A crash at any moment leaves the old image or the new one,
// and until the operation has returned the image file holds the old one. An operation that
// writes nothing leaves the image untouched; one whose working copy could not be made (a full
// file system, the file-size limit) fails its writes, and OperationEnded says that the image
// was not changed. A missing file is an unformatted disk (02h); a
// format creates it the same way (a new file renamed into place, never over a file that took
// the name meanwhile). A file without any write permission bit, or one the user may not write,
// is a write-protected disk (03h on write and format), whoever runs the program. Nothing is held
// open between operations, so an image replaced meanwhile (from the shell letter, say) is the
// disk in the drive at the next operation. Within an operation the name must keep leading to the
// file (or the absence of one) its first access found: otherwise the rest of its accesses are
// 80h, the save leaves the file that has the name alone and keeps the copy, and OperationEnded
// says so. A real drive, or any path that is not a regular file, is used directly, without a
// copy.
//
// Status codes: LibDsk's errors through StatusForDskError; a copy or save that the host refuses
// through StatusForErrno (host_file.h); 01h for a format with no address fields, a size code
// past 7, or a layout a raw image cannot hold; 0Ch for a file put in the image's place that is
// no disk for the type, or that the checks of libdsk_image_check.h refuse (LibDsk never reads
// it).
// The translations to and from LibDsk's own types are in libdsk_translation.h, so that only the
// medium and its test see <libdsk.h>.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bios/medium.h"

namespace disk {

// Which LibDsk driver opens a --drive PATH, and the file it opens.
struct LibDskTarget {
  std::string path;                     // the image file or device
  std::vector<std::string> open_types;  // drivers tried in turn on an existing file
  std::string create_type;              // driver that creates the image when a format needs it
};

// TYPE:PATH when TYPE is a LibDsk driver (floppy:/dev/fd0, imd:disk.imd, edsk:disk.dsk,
// raw:disk.img); else a PATH whose extension is the name of an image driver (disk.imd; .dsk
// opens both CPCEMU kinds, dsk and edsk). Nothing for any other text (disk.atr, disk.img).
std::optional<LibDskTarget> LibDskTargetFor(const std::string& spec);
// Whether the target is an image file (imd:, raw:, disk.dsk, ...), not a real drive or another
// driver that takes no file of its own (floppy:, remote:, rcpmfs:).
bool IsImageFileTarget(const LibDskTarget& target);

// Checks at start-up that the target passes the image checks (libdsk_image_check.h) and that
// LibDsk then opens it. Empty when it does, or when the file does not exist (an unformatted
// disk); else a message naming the file and what is wrong with it, or what LibDsk refused. With
// `read_only`, LibDsk sees an image file only as a copy in memory (MemoryCopyOf).
std::string CheckLibDskMedium(const LibDskTarget& target, bool read_only = false);
// A read-only medium (medium.h) reads an image file through a copy in memory taken at the first
// access of each operation, so the file is never open for writing; a device is LibDsk's to open.
std::unique_ptr<Medium> OpenLibDskMedium(const LibDskTarget& target,
                                         const MediumAccess& access = {});

}  // namespace disk
