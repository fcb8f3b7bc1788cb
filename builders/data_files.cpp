// The two steps both system-area writers take: open a data file, copy its records to tracks.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "disk/bios_disk.h"
#include "disk/sector_steps.h"
#include "runtime/file_channel.h"
#include "runtime/print.h"

namespace varnok {

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The entry of `dir` called `name` in any case: the exact spelling if present, else the first
// other spelling in name order. Empty when there is none or the directory cannot be read.
std::filesystem::path FindIgnoringCase(const std::filesystem::path& dir, std::string_view name) {
  std::vector<std::filesystem::path> matches;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry == name) return it->path();
    if (SameNameIgnoringCase(entry, name)) matches.push_back(it->path());
  }
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::vector<std::string> DataDirsOfProgram(const std::filesystem::path& program,
                                           const std::filesystem::path& installed_data_dir) {
  const std::filesystem::path bin = program.parent_path();
  return {(bin / "data").string(), (bin / installed_data_dir).lexically_normal().string()};
}

std::string FindDataFile(const Program& p, std::string_view name) {
  if (auto here = FindIgnoringCase(".", name); !here.empty()) return here.filename().string();
  for (const std::string& dir : p.DataDirs) {
    if (auto shipped = FindIgnoringCase(dir, name); !shipped.empty()) return shipped.string();
  }
  // Found nowhere: the open of the name itself fails and the trap reports it as not found.
  return std::string(name);
}

std::string DataFilePlaces(const Program& p) {
  std::string places = "the current directory";
  for (const std::string& dir : p.DataDirs) places += ", then " + dir;
  return places + " (any case)";
}

bool OpenDataFile(Program& p, std::string_view name) {
  rt::CloseFile(p.rt);
  p.FileSpec = std::string(name);
  const std::string path = FindDataFile(p, name);
  // The text open only tests that the file is there; it never creates one.
  if (!rt::OpenForReading(p.rt, path)) return false;
  rt::CloseFile(p.rt);
  return rt::OpenBinaryForReading(p.rt, path);
}

bool WriteDataTracks(Program& p, int16_t first_track, int16_t last_track,
                     const SectorHooks& hooks) {
  for (p.Track = first_track; p.Track <= last_track; ++p.Track) {
    for (p.Sector = 1; p.Sector <= atari::kSectorsPerTrack; ++p.Sector) {
      if (hooks.Stop()) return false;
      // Past the end of the file the record reads as zero bytes. A read that fails has been
      // reported by the trap (DiskStatus -1) and ends the copy before this sector is written.
      if (!rt::ReadBytes(p.rt, p.SectorBuf.data(), p.SectorBuf.size())) return false;
      WriteSectorInAtariMode(p);
      hooks.SectorDone();
      if (p.DiskStatus != 0) return false;
    }
  }
  return true;
}

void WriteDataTracks(Program& p, int16_t first_track, int16_t last_track) {
  WriteDataTracks(p, first_track, last_track, SectorStatusOnScreen(p));
}

}  // namespace varnok
