// The default medium: an Atari image file, .atr (16-byte header) or .xfd (none), of any Atari
// geometry (atari::DiskGeometry): sectors in order, sectors 1-3 stored as their first 128 bytes.
// An .atr says its geometry in its header (sector size, data size): 128-byte sectors, or
// 256-byte ones with sectors 1-3 in 128-byte slots (the standard layout) or in 256-byte slots (a
// variant some tools make: the first halves are the sectors, the second halves read as nothing
// and are written 00h), 4 to 65535 sectors. An .xfd says it by its size alone: single density
// (92160 bytes), enhanced (133120), double (183936, or 184320 in slots) and double-sided
// (368256, or 368640 in slots). A new file is the standard double-density kind. The file holds
// the Atari's view, so this medium complements on the way in and out.
// The BIOS's calls find what a PC controller in MFM finds on such a disk: a double-density disk
// whole, the first side of a double-sided one (and its second, atari::CylinderHeadOf), nothing
// on a single-density (FM) disk, sectors of another size on an enhanced-density one, and no
// floppy at all for a hard-disk volume (80h, as a drive without a disk). Every geometry is reached
// by Atari sector number (Medium::ReadNumbered). Formatting a disk of another geometry makes it a
// double-density one: the file is replaced by a new standard image, atomically.
// A missing file is an unformatted disk (02h); formatting creates it. A file without any write
// permission bit, or an .atr whose header byte 15 is not zero, is a write-protected disk (03h on
// write and format). Every write is synced
// (fdatasync) before it reports success. A file created, replaced or removed between operations
// (from the shell letter, say) is the disk of the next access. Within an operation (up to
// OperationEnded) every access works on the file the first one found: when the name comes to
// lead to another file, or a file appears where there was none, the accesses fail with 80h (not
// ready), nothing is written to either file, and OperationEnded says so.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bios/atari_geometry.h"
#include "bios/medium.h"

namespace disk {

// The 16-byte ATR header of a new image: 720 double-density sectors (183936 data bytes).
std::array<uint8_t, atari::kAtrHeaderBytes> NewAtrHeader();
// Whether a file name ends in .atr, in any case.
bool IsAtrPath(std::string_view path);
// Whether it ends in .atr or .xfd, in any case: a name this medium takes.
bool IsImageFilePath(std::string_view path);

// Checks that an existing file is such an image; returns an empty text when it is (or when the
// file does not exist), else a message that names the file and what is wrong.
std::string CheckImageFile(const std::string& path);
// The medium over `path` (.atr or .xfd by its extension, any case; any other name is taken as
// a headerless .xfd), using the file as `access` allows (medium.h).
// Status codes beyond the ones above: 04h for a sector or track the disk does not have with the
// table's geometry (on a double-density disk: sector size other than 256, sector outside
// 1..min(18, byte 4), cylinder outside 0-39, head 1; a format takes the double-density ones
// alone); 01h for a format whose address fields are not the 18 records 1-18 of that cylinder
// and head with size code 1 (the image has no room for any other layout); 0Ch for
// a file at the path that is not such an image (replaced meanwhile) - it is never overwritten;
// 80h for a file another program holds locked, or not the operation's file (above); host
// failures through StatusForErrno (host_file.h).
std::unique_ptr<Medium> OpenImageMedium(const std::string& path, const MediumAccess& access = {});

}  // namespace disk
