// Menu letters G, H and I: the SpartaDOS and MyDOS system areas and the whole-disk image.
#pragma once

#include <cstdint>
#include <string_view>

#include "disk/program.h"

namespace varnok {

// Makes the data file `name` the open file 1 for reading records; true on success.
bool OpenDataFile(Program& p, std::string_view name);
// Copies 256-byte records of file 1 to every sector of tracks first..last; stops at the first
// failed sector. Leaves DiskStatus 0 when every sector was written.
void WriteDataTracks(Program& p, int16_t first_track, int16_t last_track);
void WriteSpartaDos(Program& p);
void WriteMyDos(Program& p);
void MakeXfdImage(Program& p);

}  // namespace varnok
