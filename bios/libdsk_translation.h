// The LibDsk medium's translations between LibDsk's types and the BIOS's: error codes, data
// rates and geometry. Private to the medium and its test; nothing above the seam includes it.
#pragma once

// clang-format off
#include <cstddef>  // libdsk.h uses size_t without including its header
#include <libdsk.h>
// clang-format on

#include <cstdint>

#include "bios/medium.h"

namespace disk {

// The one translation of LibDsk's error codes into INT 13h status codes.
uint8_t StatusForDskError(dsk_err_t err);

// What a DASD type means for the drive: the data rate and whether each cylinder of the disk is
// two steps of the head (40 tracks in an 80-track drive).
struct DasdMedia {
  dsk_rate_t rate;
  bool double_step;
};
DasdMedia MediaFor(uint8_t dasd_type, uint8_t drive_type);

// The LibDsk geometry of an access with the table's geometry `g`.
DSK_GEOMETRY LibDskGeometry(const Geometry& g);

}  // namespace disk
