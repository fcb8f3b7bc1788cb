// Menu letters G, H and I: the SpartaDOS and MyDOS system areas and the whole-disk image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "disk/program.h"

namespace varnok {

// Where the data files ship, for the program at `program`: data/ beside it (the build tree),
// then `installed_data_dir` taken from the program's directory (an install, wherever it was
// moved to).
std::vector<std::string> DataDirsOfProgram(const std::filesystem::path& program,
                                           const std::filesystem::path& installed_data_dir);
// Makes the data file `name` the open file 1 for reading records; true on success.
bool OpenDataFile(Program& p, std::string_view name);
// Copies 256-byte records of file 1 to every sector of tracks first..last; stops at the first
// failed sector. Leaves DiskStatus 0 when every sector was written.
void WriteDataTracks(Program& p, int16_t first_track, int16_t last_track);
void WriteSpartaDos(Program& p);
void WriteMyDos(Program& p);
void MakeXfdImage(Program& p);

}  // namespace varnok
