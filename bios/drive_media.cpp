/*
 * Opens the disk a user names in two steps. NameMedium decides whether the text belongs to LibDsk
 * or is a plain image file, and OpenMedium builds that kind of medium, locks it and then checks
 * its file. A set `libdsk` selects the LibDsk side throughout.
 */
#include "bios/drive_media.h"

#include <cerrno>
#include <cstring>

#include "bios/host_file.h"
#include "bios/image_medium.h"

namespace disk {

std::optional<MediumName> NameMedium(const std::string& spec) {
  // LibDsk is asked first, so "imd:x.atr" becomes the file x.atr under imd, not an .atr image with
  // a colon in its name.
  if (std::optional<LibDskTarget> target = LibDskTargetFor(spec)) {
    // Braces evaluate left to right, so the path is copied before the target is moved from.
    return MediumName{target->path, std::move(target)};
  }
  if (IsImageFilePath(spec)) return MediumName{spec, std::nullopt};
  return std::nullopt;
}

bool IsImageFile(const MediumName& name) { return !name.libdsk || IsImageFileTarget(*name.libdsk); }

std::string UnknownMediumProblem(const std::string& spec) {
  return spec +
         ": not a disk varnok knows: an .atr or .xfd image file, or TYPE:PATH for LibDsk "
         "(imd:disk.imd, raw:disk.img, floppy:/dev/fd0, ...)";
}

std::unique_ptr<Medium> OpenMedium(const MediumName& name, const MediumAccess& access,
                                   std::string& problem) {
  // A name that cannot be looked at gives nullopt, which differs from "no file", so it goes on to
  // the open.
  if (access.read_only && IdentityAt(name.file) == FileIdentity{}) {
    problem = name.file + ": " + std::strerror(ENOENT);
    return nullptr;
  }
  std::unique_ptr<Medium> medium =
      name.libdsk ? OpenLibDskMedium(*name.libdsk, access) : OpenImageMedium(name.file, access);
  // The lock comes first, so that nothing looks into an image another program works on.
  problem = medium->LockForRun();
  if (problem.empty()) {
    problem =
        name.libdsk ? CheckLibDskMedium(*name.libdsk, access.read_only) : CheckImageFile(name.file);
  }
  if (!problem.empty()) return nullptr;
  return medium;
}

}  // namespace disk
