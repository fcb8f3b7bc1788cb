/*
 * Turns a file's CRC and length into the header sector and back, and maps byte counts and data
 * sector numbers to places on the disk. ParseHeader takes its data_disk verdict from a strict
 * check of the raw fields but its numbers from a lenient reading, so a sector can yield a CRC and
 * count and still be no data disk.
 */
#include "transfer/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/number.h"

namespace varnok {

std::string DecimalText(int32_t value) { return std::to_string(value); }

void EncodeHeader(SectorBuffer& buffer, const rt::FixedText<6>& crc_text,
                  const rt::FixedText<9>& count_text) {
  // The fill goes first because the fields are copied over it; their padding blanks replace the
  // X's up to offset 15.
  buffer.fill(kFillByte);
  std::copy(crc_text.bytes.begin(), crc_text.bytes.end(), buffer.begin() + kCrcField.offset);
  std::copy(count_text.bytes.begin(), count_text.bytes.end(), buffer.begin() + kCountField.offset);
}

std::string_view FieldBytes(const SectorBuffer& buffer, HeaderField field) {
  // The view points into `buffer` and must not outlive it.
  return {reinterpret_cast<const char*>(buffer.data()) + field.offset,
          static_cast<std::size_t>(field.width)};
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string KeptCrcField(std::string_view field) {
  rt::FixedText<6> text;
  std::size_t first = 0;
  while (first < field.size() && field[first] == ' ') ++first;
  text = field.substr(first);
  std::string kept = text.str();
  auto last_other = std::find_if_not(kept.rbegin(), kept.rend(), IsDigit);
  // The reverse distance is the index just past the last non-digit: in "123X45" the X is at 3, so
  // erasing from 4 leaves "123X", which is then padded to six again.
  if (last_other != kept.rend()) kept.erase(kept.rend() - last_other);
  text = kept;
  return text.str();
}

double HeaderFieldNumber(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return rt::RoundHalfEven(rt::NumberAtStart(text));
}

// Blanks, one or more digits, then blanks to the end.
static bool IsNumberField(std::string_view field) {
  const auto blank = [](char c) { return c == ' '; };
  const auto digits = std::find_if_not(field.begin(), field.end(), blank);
  const auto after = std::find_if_not(digits, field.end(), IsDigit);
  return after != digits && std::all_of(after, field.end(), blank);
}

bool IsDataDiskHeader(const SectorBuffer& buffer) {
  return IsNumberField(FieldBytes(buffer, kCrcField)) &&
         IsNumberField(FieldBytes(buffer, kCountField)) &&
         CountFitsDataDisk(HeaderFieldNumber(FieldBytes(buffer, kCountField)));
}

HeaderValues ParseHeader(const SectorBuffer& buffer) {
  HeaderValues h;
  h.data_disk = IsDataDiskHeader(buffer);
  h.crc_text = KeptCrcField(FieldBytes(buffer, kCrcField));
  h.count_text = FieldBytes(buffer, kCountField);
  // The writer's CRC is 0-65535; a field spelling more (an exponent, say) is held to 32 bits.
  double crc = HeaderFieldNumber(h.crc_text.view());
  // NaN is caught first, since clamp would pass it on to a cast with no defined result; "9E+99"
  // becomes 2147483647.
  h.crc = std::isnan(crc)
              ? 0
              : static_cast<int32_t>(std::clamp(crc, double{std::numeric_limits<int32_t>::min()},
                                                double{std::numeric_limits<int32_t>::max()}));
  h.count = HeaderFieldNumber(h.count_text.view());
  return h;
}

// Both comparisons are false for NaN, so it is refused too.
bool CountFitsDataDisk(double count) { return count >= 0 && count <= kMaxFileBytes; }

SectorPlan PlanFor(int32_t bytes) { return {bytes / kBytesPerSector, bytes % kBytesPerSector}; }

// For k = 683, 683 div 18 is 37 with 17 left over, giving track 38, sector 18.
DiskPosition DataSectorPosition(int32_t k) {
  return {static_cast<int16_t>(kFirstDataTrack + k / kSectorsPerTrack),
          static_cast<int16_t>(1 + k % kSectorsPerTrack)};
}

PositionReport ReportFor(int32_t bytes) {
  return {bytes / kBytesPerTrack + 1, (bytes / kBytesPerSector) % kSectorsPerTrack};
}

}  // namespace varnok
