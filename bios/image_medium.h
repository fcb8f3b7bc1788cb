// The default medium: an Atari double-density image file, .atr (16-byte header) or .xfd (none),
// 720 sectors of 256 bytes with sectors 1-3 stored as their first 128 bytes (183936 data bytes).
// A file of 184320 data bytes keeps sectors 1-3 in 256-byte slots: their first halves are the
// sectors, the second halves read as nothing and are written 00h. A new file is the standard
// kind. The file holds the Atari's view, so this medium complements on the way in and out.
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

// The 16-byte ATR header of a 720-sector double-density image (183936 data bytes).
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
// Status codes beyond the ones above: 04h for a sector or track the image cannot hold with the
// table's geometry (sector size other than 256, sector outside 1..min(18, byte 4), cylinder
// outside 0-39, head 1); 01h for a format whose address fields are not the 18 records 1-18 of
// that cylinder and head with size code 1 (the image has no room for any other layout); 0Ch for
// a file at the path that is not such an image (replaced meanwhile) - it is never overwritten;
// 80h for a file another program holds locked, or not the operation's file (above); host
// failures through StatusForErrno (host_file.h).
std::unique_ptr<Medium> OpenImageMedium(const std::string& path, const MediumAccess& access = {});

}  // namespace disk
