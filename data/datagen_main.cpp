// varnok_datagen: writes the data files that ship beside varnok, sp.dat, md1x.dat and md2x.dat,
// the same bytes on every run.
//
//   varnok_datagen --out DIR [--sparta-file NAME.EXT=PATH]... [--mydos-file NAME.EXT=PATH]...
//
// Each file option places the bytes of PATH as the Atari file NAME.EXT on that volume. A file
// that does not fit, a bad name or an unreadable PATH ends the run with status 1 and a message,
// before any data file is written; a bad command line ends it with status 2. Each data file
// is replaced whole or not at all.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bios/atari_geometry.h"
#include "data/atari_disk.h"
#include "data/volumes.h"

namespace {

using varnok::data::AtariDisk;
using varnok::data::SectorRange;

constexpr SectorRange kSpartaFile = atari::SectorsOf(atari::kSpartaDataTracks);  // sp.dat
constexpr SectorRange kMyDos1File = atari::SectorsOf(atari::kMyDosBootTracks);   // md1x.dat
// md2x.dat: the VTOC and the directory
constexpr SectorRange kMyDos2File = atari::SectorsOf(atari::kMyDosDirectoryTracks);
// MyDOS files go where md1x.dat reaches; md2x.dat stays the VTOC and the directory.
constexpr SectorRange kMyDosFileRoom = kMyDos1File;

struct Placed {
  std::string name;
  std::string path;
};

int Usage(const char* why) {
  std::fprintf(stderr,
               "varnok_datagen: %s\n"
               "usage: varnok_datagen --out DIR [--sparta-file NAME.EXT=PATH]... "
               "[--mydos-file NAME.EXT=PATH]...\n",
               why);
  return 2;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes next to the target and renames, so that a failed run never leaves half a file.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "varnok_datagen: cannot write %s\n", temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::fprintf(stderr, "varnok_datagen: cannot rename %s to %s: %s\n", temp.c_str(), path.c_str(),
                 ec.message().c_str());
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

// Places each file on the disk; false after printing why one failed.
template <typename AddFile>
bool PlaceAll(AtariDisk& disk, const std::vector<Placed>& files, SectorRange room, AddFile add) {
  for (const Placed& f : files) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(f.path, bytes)) {
      std::fprintf(stderr, "varnok_datagen: cannot read %s for %s\n", f.path.c_str(),
                   f.name.c_str());
      return false;
    }
    std::string error;
    if (!add(disk, f.name, bytes, room, error)) {
      std::fprintf(stderr, "varnok_datagen: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir;
  std::vector<Placed> sparta_files, mydos_files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + std::string(arg)).c_str());
    const std::string value = argv[++i];
    if (arg == "--out") {
      out_dir = value;
      continue;
    }
    const size_t eq = value.find('=');
    if ((arg != "--sparta-file" && arg != "--mydos-file") || eq == 0 || eq == std::string::npos ||
        eq + 1 == value.size()) {
      return Usage(("bad option " + std::string(arg) + " " + value).c_str());
    }
    (arg == "--sparta-file" ? sparta_files : mydos_files)
        .push_back({value.substr(0, eq), value.substr(eq + 1)});
  }
  if (out_dir.empty()) return Usage("no --out DIR");

  AtariDisk sparta, mydos;
  varnok::data::FormatSpartaVolume(sparta);
  varnok::data::FormatMyDosVolume(mydos);
  if (!PlaceAll(sparta, sparta_files, kSpartaFile, varnok::data::AddSpartaFile) ||
      !PlaceAll(mydos, mydos_files, kMyDosFileRoom, varnok::data::AddMyDosFile)) {
    return 1;
  }

  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "varnok_datagen: cannot make %s: %s\n", out_dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::filesystem::path dir = out_dir;
  const bool ok = WriteFile(dir / "sp.dat", varnok::data::DataFileBytes(sparta, kSpartaFile)) &&
                  WriteFile(dir / "md1x.dat", varnok::data::DataFileBytes(mydos, kMyDos1File)) &&
                  WriteFile(dir / "md2x.dat", varnok::data::DataFileBytes(mydos, kMyDos2File));
  return ok ? 0 : 1;
}
