// The layout of a transferred file on a data disk: one header sector with the file's CRC-16 and
// byte count as decimal text, and the file's bytes in consecutive sectors from track 1, sector 1.
// There is no directory, name or signature; the byte count is the only record of where the file
// ends. Tracks count from 0, sectors of a track from 1 to 18; offsets are as in SectorBuf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bios/atari_geometry.h"
#include "disk/program.h"
#include "runtime/fixed_text.h"

namespace varnok {

using atari::kSectorsPerTrack;
inline constexpr int kBytesPerSector = atari::kSectorBytes;
inline constexpr int kBytesPerTrack = atari::kTrackBytes;  // 4608
// The largest file a transfer takes: it ends in track 38, sector 18; track 39 stays unused.
inline constexpr int32_t kMaxFileBytes = 175000;

// Where a transfer puts things.
inline constexpr int16_t kHeaderTrack = 0;
inline constexpr int16_t kHeaderSector = 10;   // Atari sector 10
inline constexpr int16_t kFirstDataTrack = 1;  // data sector 0 is track 1, sector 1 (Atari 19)

// The header sector, field by field.
struct HeaderField {
  int offset;  // first byte in the sector
  int width;   // bytes
};
// CRC-16 of the file's bytes: decimal digits from the first byte, no sign, blanks after.
inline constexpr HeaderField kCrcField = {0, 6};
// The file's length in bytes, in the same form.
inline constexpr HeaderField kCountField = {6, 9};
// The rest of the sector: the letter X in every byte.
inline constexpr HeaderField kFillField = {15, 241};
inline constexpr uint8_t kFillByte = 'X';

// Decimal digits of a value, without sign position or blanks ("38712").
std::string DecimalText(int32_t value);
// The whole header sector: X everywhere, then the two texts in their fields.
void EncodeHeader(SectorBuffer& buffer, const rt::FixedText<6>& crc_text,
                  const rt::FixedText<9>& count_text);
// The bytes of a field of a sector.
std::string_view FieldBytes(const SectorBuffer& buffer, HeaderField field);

// What a reader makes of the CRC field: leading blanks dropped (the text stays 6 wide), then
// everything after the last character that is not a digit dropped, so that a stray character
// between the digits cuts the number there. A field the writer made comes out whole.
std::string KeptCrcField(std::string_view field);
// The number a header text begins with (blanks before it skipped), rounded to a whole number;
// 0 when it begins with no number, infinite when the number is too large for a double (so that
// such a count is refused, not taken as 0).
double HeaderFieldNumber(std::string_view text);

struct HeaderValues {
  rt::FixedText<6> crc_text;    // the CRC field as kept by KeptCrcField
  rt::FixedText<9> count_text;  // the count field as it stands
  int32_t crc = 0;              // expected CRC, held to the 32-bit range
  double count = 0;        // expected byte count; any whole number a field can spell, infinity too
  bool data_disk = false;  // IsDataDiskHeader of the sector
};
HeaderValues ParseHeader(const SectorBuffer& buffer);
// Whether a header's byte count can have come from a write: 0 to 175000. Any other count would
// read past track 38 (or make no sense: infinite, not a number) and marks the header as
// unreadable.
bool CountFitsDataDisk(double count);
// Whether the sector is a data disk's header, for every command that must tell (read, info):
// each field holds a decimal number as the layout reads it (blanks before and after the
// digits, no sign, point or exponent) and the count is one CountFitsDataDisk takes. The fill
// field is not looked at: a changed byte there leaves the file readable. A formatted blank
// disk or a foreign one is no data disk. The menu's C reads any header all the same.
bool IsDataDiskHeader(const SectorBuffer& buffer);

// The sectors a file of N bytes takes.
struct SectorPlan {
  int32_t full_sectors;  // F = N div 256: data sectors 0 to F - 1 hold 256 file bytes each
  int32_t remainder;     // R = N mod 256: file bytes in data sector F (none when 0)
};
SectorPlan PlanFor(int32_t bytes);

struct DiskPosition {
  int16_t track;   // 0-39
  int16_t sector;  // 1-18
};
// Data sector k (from 0) lies on track 1 + k div 18, sector 1 + k mod 18.
DiskPosition DataSectorPosition(int32_t k);

// Where the file ends, as both operations tell the user: the full data sectors fill tracks 1 to
// X - 1 and the first Y sectors of track X; a part-filled last sector is sector Y + 1 of track X.
struct PositionReport {
  int32_t x;  // (N div 4608) + 1
  int32_t y;  // (N div 256) mod 18
};
PositionReport ReportFor(int32_t bytes);

}  // namespace varnok
