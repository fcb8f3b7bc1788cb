// varnok_volcheck: checks the SpartaDOS or MyDOS volume on a 720-sector double-density image,
// for the terminal tests of menu letters G and H.
//
//   varnok_volcheck --sparta|--mydos IMAGE [--file NAME.EXT=PATH]...
//
// Prints each problem found and each file on the volume; --file also asks that NAME.EXT be on
// it with exactly the bytes of PATH. Exit status 0 when the volume is sound (and has every such
// file), 1 when not, 2 when the command line or the image cannot be used.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "data/volume_check.h"

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Usage(const std::string& why) {
  std::fprintf(stderr,
               "varnok_volcheck: %s\n"
               "usage: varnok_volcheck --sparta|--mydos IMAGE [--file NAME.EXT=PATH]...\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnok::data;
  if (argc < 3) return Usage("want a volume kind and an image");
  const std::string_view kind = argv[1];
  if (kind != "--sparta" && kind != "--mydos") return Usage("bad volume kind " + std::string(kind));
  std::vector<uint8_t> image;
  if (!ReadWhole(argv[2], image)) return Usage(std::string("cannot read ") + argv[2]);
  AtariDisk disk;
  std::string error;
  if (!DiskFromImage(image, disk, error)) return Usage(std::string(argv[2]) + ": " + error);

  const VolumeCheck check = kind == "--sparta" ? CheckSpartaVolume(disk) : CheckMyDosVolume(disk);
  bool sound = check.problems.empty();
  for (const std::string& p : check.problems) std::printf("problem: %s\n", p.c_str());
  for (const CheckedFile& f : check.files) {
    std::printf("file: %s, %zu bytes, %zu sectors\n", f.name.c_str(), f.bytes.size(),
                f.sectors.size());
  }
  std::printf("free sectors: %d\n", check.free_sectors);

  for (int i = 3; i < argc; i += 2) {
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    const size_t eq = value.find('=');
    if (std::string_view(argv[i]) != "--file" || eq == std::string::npos) {
      return Usage("bad option " + std::string(argv[i]) + " " + value);
    }
    const std::string name = value.substr(0, eq);
    std::vector<uint8_t> want;
    if (!ReadWhole(value.substr(eq + 1), want)) return Usage("cannot read " + value.substr(eq + 1));
    bool found = false;
    for (const CheckedFile& f : check.files) found = found || (f.name == name && f.bytes == want);
    if (!found) {
      std::printf("problem: %s is not on the volume with the bytes of %s\n", name.c_str(),
                  value.substr(eq + 1).c_str());
      sound = false;
    }
  }
  std::printf("%s\n", sound ? "sound" : "NOT SOUND");
  return sound ? 0 : 1;
}
