// The default medium: an Atari double-density image file, .atr (16-byte header) or .xfd (none),
// 720 sectors of 256 bytes with sectors 1-3 stored as their first 128 bytes. The file holds the
// Atari's view, so this medium complements on the way in and out.
// A missing file is an unformatted disk (02h); formatting creates it. A file without any write
// permission bit is a write-protected disk (03h on write and format). Every write is synced
// (fdatasync) before it reports success. A file created, replaced or removed since the last
// access (from the shell letter, say) is noticed at the next access.
#pragma once

#include <memory>
#include <string>

#include "disk/medium.h"

namespace disk {

// Checks that an existing file is such an image; returns an empty text when it is (or when the
// file does not exist), else a message that names the file and what is wrong.
std::string CheckImageFile(const std::string& path);
// The medium over `path` (.atr or .xfd by its extension, any case).
std::unique_ptr<Medium> OpenImageMedium(const std::string& path);

}  // namespace disk
