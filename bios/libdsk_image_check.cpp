#include "bios/libdsk_image_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bios/host_file.h"

namespace disk {
namespace {

using Bytes = std::span<const uint8_t>;

constexpr int kLastSizeCode = 7;  // 16 KB, the largest sector a controller names
constexpr int kMostSides = 2;

unsigned Peek2(Bytes b, size_t at) { return b[at] | (unsigned{b[at + 1]} << 8); }
uint32_t Peek4(Bytes b, size_t at) { return Peek2(b, at) | (uint32_t{Peek2(b, at + 2)} << 16); }

bool StartsWith(Bytes b, std::string_view text) {
  return b.size() >= text.size() && std::memcmp(b.data(), text.data(), text.size()) == 0;
}

bool Names(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

// Compressed files, recognised as LibDsk recognises them before any driver sees the file.
constexpr uint8_t kSqueezeMagic[] = {0x76, 0xFF};
constexpr size_t kTeleDiskHeaderBytes = 12;  // "td\0", fields, CRC of the first 10 bytes

std::string CompressionProblem(Bytes b) {
  const char* kind = nullptr;
  if (b.size() >= 2 && b[0] == kSqueezeMagic[0] && b[1] == kSqueezeMagic[1]) {
    kind = "a squeezed (SQ) file";
  } else if (b.size() >= kTeleDiskHeaderBytes && StartsWith(b, std::string_view("td\0", 3)) &&
             Peek2(b, 10) == TeleDiskCrc(b.first(10))) {
    kind = "a TeleDisk image packed with its advanced compression";
  }
  if (kind == nullptr) return {};
  return std::string(kind) +
         ": varnok opens only images that are not compressed, since LibDsk would unpack it "
         "unchecked; unpack it first";
}

// CPCEMU images. The disk header (256 bytes):
//   00h  "MV - CPC" (standard) or "EXTENDED" (extended): the first 8 bytes LibDsk compares
//   30h  tracks (cylinders)
//   31h  sides
//   32h  standard: the length of every track record, 16 bits little-endian
//   34h  extended: one byte per track record (cylinder by cylinder, sides in turn), its
//        length / 256; 0 would be a track not in the file
// Then the track records in that order, each:
//   00h  "Track-Info\r\n"
//   15h  sectors
//   18h  8 bytes per sector: cylinder, head, record, size code, ST1, ST2, and (extended) the
//        data's length, 16 bits little-endian; past 29 sectors the header grows in steps of 256
//   then the sectors' data in list order: 128 << size code bytes each (standard), the length
//   in the list (extended).
constexpr size_t kDiskHeaderBytes = 256;
constexpr size_t kDiskTracks = 0x30;
constexpr size_t kDiskSides = 0x31;
constexpr size_t kDiskTrackLength = 0x32;
constexpr size_t kDiskTrackSizes = 0x34;
constexpr size_t kTrackSizeEntries = kDiskHeaderBytes - kDiskTrackSizes;
constexpr std::string_view kTrackMagic = "Track-Info\r\n";
constexpr size_t kTrackHeaderBytes = 256;
constexpr size_t kTrackSectors = 0x15;
constexpr size_t kSectorList = 0x18;
constexpr size_t kSectorEntryBytes = 8;
constexpr size_t kEntrySizeCode = 3;
constexpr size_t kEntryDataLength = 6;

std::string TrackProblem(Bytes track, bool extended) {
  if (track.size() < kTrackHeaderBytes) {
    return "a track of " + std::to_string(track.size()) + " bytes, shorter than its header";
  }
  if (!StartsWith(track, kTrackMagic)) return "no Track-Info header where the track starts";
  const unsigned sectors = track[kTrackSectors];
  const size_t list_end = kSectorList + kSectorEntryBytes * sectors;
  const size_t header = std::max(kTrackHeaderBytes, (list_end + 255) / 256 * 256);
  if (header > track.size()) {
    return std::to_string(sectors) + " sectors need a header of " + std::to_string(header) +
           " bytes, more than the " + std::to_string(track.size()) + "-byte track";
  }
  size_t at = header;
  for (unsigned s = 0; s < sectors; ++s) {
    const Bytes entry = track.subspan(kSectorList + kSectorEntryBytes * s, kSectorEntryBytes);
    const std::string which = "sector " + std::to_string(s + 1) + " of " + std::to_string(sectors);
    const unsigned code = entry[kEntrySizeCode];
    if (code > kLastSizeCode) {
      return which + " has size code " + Hex(code) + " (the largest is " +
             std::to_string(kLastSizeCode) + ", " + std::to_string(128 << kLastSizeCode) +
             " bytes)";
    }
    const size_t data = extended ? Peek2(entry, kEntryDataLength) : size_t{128} << code;
    // LibDsk looks at the first byte of each sector's data, even of an empty one.
    if (at + std::max<size_t>(data, 1) > track.size()) {
      return which + ": its " + std::to_string(data) + " bytes of data at offset " +
             std::to_string(at) + " run past the end of the " + std::to_string(track.size()) +
             "-byte track";
    }
    at += data;
  }
  return {};
}

std::string CpcemuProblem(Bytes b, bool extended) {
  const unsigned cylinders = b[kDiskTracks];
  const unsigned sides = b[kDiskSides];
  if (sides > kMostSides) {
    return "the disk header gives " + std::to_string(sides) + " sides (a disk has one or two)";
  }
  const unsigned tracks = cylinders * sides;
  if (extended && tracks > kTrackSizeEntries) {
    return "the disk header gives " + std::to_string(tracks) + " tracks, more than the " +
           std::to_string(kTrackSizeEntries) + " its table of track sizes holds";
  }
  size_t at = kDiskHeaderBytes;
  for (unsigned t = 0; t < tracks; ++t) {
    const std::string where =
        "cylinder " + std::to_string(t / sides) + " side " + std::to_string(t % sides) + ": ";
    const size_t length =
        extended ? size_t{b[kDiskTrackSizes + t]} * 256 : size_t{Peek2(b, kDiskTrackLength)};
    if (length == 0) return where + "the disk header gives it no bytes in the file";
    if (at + length > b.size()) {
      return where + "its " + std::to_string(length) + " bytes at offset " + std::to_string(at) +
             " run past the end of the " + std::to_string(b.size()) + "-byte file";
    }
    if (std::string problem = TrackProblem(b.subspan(at, length), extended); !problem.empty()) {
      return where + problem;
    }
    at += length;
  }
  return {};
}

// CopyQM images. The header (133 bytes, all of them adding up to 0 modulo 256):
//   00h  "CQ"
//   03h  sector size, 16 bits          10h  sectors per track, 16 bits
//   12h  sides, 16 bits                5Bh  cylinders
//   5Ch  CRC of the unpacked data, 32 bits (0: not checked)
//   6Fh  length of the comment that follows the header, 16 bits
// Then the disk's bytes packed in runs: a signed 16-bit count, then that many bytes as they are
// (positive), or one byte repeated -count times (negative). LibDsk reads a count of 0 as one
// byte F6h.
constexpr size_t kQmHeaderBytes = 133;
constexpr size_t kQmSectorSize = 0x03;
constexpr size_t kQmSectorsPerTrack = 0x10;
constexpr size_t kQmSides = 0x12;
constexpr size_t kQmCylinders = 0x5B;
constexpr size_t kQmDataCrc = 0x5C;
constexpr size_t kQmCommentLength = 0x6F;
constexpr unsigned kQmMostSectors = 255;
constexpr uint8_t kQmEmptyRunByte = 0xF6;

std::string CopyQmProblem(Bytes b) {
  if (b.size() < kQmHeaderBytes || !StartsWith(b, "CQ")) return {};
  uint8_t sum = 0;
  for (size_t i = 0; i < kQmHeaderBytes; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  if (sum != 0) return {};  // not CopyQM to LibDsk, which leaves it alone
  const size_t comment = Peek2(b, kQmCommentLength);
  if (kQmHeaderBytes + comment > b.size()) {
    return "a damaged CopyQM image: its " + std::to_string(comment) +
           "-byte comment runs past the end of the file";
  }
  const unsigned sides = Peek2(b, kQmSides);
  const unsigned sectors = Peek2(b, kQmSectorsPerTrack);
  if (sides > kMostSides || sectors > kQmMostSectors) {
    return "a damaged CopyQM image: the header gives " + std::to_string(sides) + " sides of " +
           std::to_string(sectors) + " sectors a track";
  }
  const uint64_t total =
      uint64_t{b[kQmCylinders]} * sides * sectors * uint64_t{Peek2(b, kQmSectorSize)};
  if (total > static_cast<uint64_t>(kLargestLibDskImageBytes)) {
    return "a damaged CopyQM image: the header gives " + std::to_string(total) +
           " bytes of disk, far more than any 40-track disk holds";
  }
  size_t at = kQmHeaderBytes + comment;
  int run = 0;  // bytes left in the run: as they are (> 0) or repeated (< 0)
  uint8_t repeated = 0;
  uint32_t crc = 0;
  const std::string short_data = "a damaged CopyQM image: its packed data ends before the disk's " +
                                 std::to_string(total) + " bytes";
  for (uint64_t n = 0; n < total; ++n) {
    if (run == 0) {
      if (at + 2 > b.size()) return short_data;
      run = static_cast<int16_t>(Peek2(b, at));
      at += 2;
      repeated = 0;
      if (run < 0) {
        if (at >= b.size()) return short_data;
        repeated = b[at++];
      }
    }
    uint8_t byte = kQmEmptyRunByte;
    if (run > 0) {
      if (at >= b.size()) return short_data;
      byte = b[at++];
      --run;
    } else if (run < 0) {
      byte = repeated;
      ++run;
    }
    crc = CopyQmCrc(crc, byte);
  }
  const uint32_t stored = Peek4(b, kQmDataCrc);
  if (stored != 0 && stored != crc) {
    return "a damaged CopyQM image: its data's CRC does not match the header's";
  }
  return {};
}

}  // namespace

uint16_t TeleDiskCrc(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1);
    }
  }
  return crc;
}

uint32_t CopyQmCrc(uint32_t crc, uint8_t byte) {
  static const std::array<uint32_t, 64> table = [] {
    std::array<uint32_t, 64> t{};
    for (uint32_t i = 0; i < t.size(); ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table[(byte ^ crc) & 0x3F] ^ (crc >> 8);
}

std::string LibDskImageProblem(const std::vector<std::string>& types,
                               std::span<const uint8_t> bytes) {
  if (std::string problem = CompressionProblem(bytes); !problem.empty()) return problem;
  if (bytes.size() >= kDiskHeaderBytes) {
    const bool standard = Names(types, "dsk") && StartsWith(bytes, "MV - CPC");
    const bool extended = Names(types, "edsk") && StartsWith(bytes, "EXTENDED");
    if (standard || extended) {
      std::string problem = CpcemuProblem(bytes, extended);
      if (!problem.empty()) {
        return std::string("a damaged ") + (extended ? "extended " : "") +
               "CPCEMU image: " + problem;
      }
    }
  }
  if (Names(types, "copyqm")) return CopyQmProblem(bytes);
  return {};
}

std::string LibDskImageFileProblem(const std::vector<std::string>& types, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestLibDskImageBytes) {
    close(fd);
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  const bool read = ReadAll(fd, bytes.data(), bytes.size(), 0);
  const int err = errno;
  close(fd);
  // What could not be checked is not handed on.
  if (!read)
    return std::string("cannot be read to check it: ") +
           (err != 0 ? std::strerror(err) : "it became shorter");
  return LibDskImageProblem(types, bytes);
}

}  // namespace disk
