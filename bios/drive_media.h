// How a --drive PATH (or the image restore copies from) names its medium, and opening it with
// the checks of the start-up: the one place that tells .atr/.xfd image files from LibDsk drives
// and images.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bios/libdsk_medium.h"
#include "bios/medium.h"

namespace disk {

struct MediumName {
  std::string file;                    // the image file or device (PATH without its TYPE:)
  std::optional<LibDskTarget> libdsk;  // a LibDsk drive or image; else an .atr or .xfd file
};

// What `spec` names: TYPE:PATH or a LibDsk extension (LibDskTargetFor), else a name ending in
// .atr or .xfd in any case. Nothing for any other name.
std::optional<MediumName> NameMedium(const std::string& spec);
// Whether the medium is an image file (.atr, .xfd or a LibDsk image), not a real drive.
bool IsImageFile(const MediumName& name);
// Why `spec` names no medium.
std::string UnknownMediumProblem(const std::string& spec);

// The medium, its lock taken for the run (unless `access` says a drive holds it) and the file
// checked as at the start-up: an image of the right kind and size, or none yet. A read-only
// medium's file must exist. Null with `problem` saying why it cannot be used.
std::unique_ptr<Medium> OpenMedium(const MediumName& name, const MediumAccess& access,
                                   std::string& problem);

}  // namespace disk
