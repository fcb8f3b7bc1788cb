#include "runtime/key_decode.h"

#include <array>
#include <map>
#include <utility>

#include "runtime/console.h"

namespace rt {

namespace {

// The Unicode character shown for each CP437 byte. 0 shows as a blank: cells of zero bytes come
// from fixed-width texts that were never assigned, which a PC screen shows empty.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20-27
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28-2F
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30-37
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38-3F
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40-47
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48-4F
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50-57
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58-5F
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60-67
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68-6F
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70-77
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78-7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// Escape sequences of xterm, the VT220, rxvt, tmux/screen and the Linux console (the bytes after
// ESC) and the PC scan code of their key. Modified keys (Ctrl-Up: "[1;5A") are not listed.
const std::map<std::string_view, uint8_t>& SequenceTable() {
  static const std::map<std::string_view, uint8_t> table = {
      {"OP", 0x3B},   {"OQ", 0x3C},   {"OR", 0x3D},   {"OS", 0x3E},    // F1-F4, xterm
      {"[11~", 0x3B}, {"[12~", 0x3C}, {"[13~", 0x3D}, {"[14~", 0x3E},  // F1-F4, VT220/rxvt
      {"[[A", 0x3B},  {"[[B", 0x3C},  {"[[C", 0x3D},  {"[[D", 0x3E},   // F1-F5, Linux console
      {"[[E", 0x3F},  {"[15~", 0x3F}, {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42},  // F5-F8
      {"[20~", 0x43}, {"[21~", 0x44}, {"[23~", 0x85}, {"[24~", 0x86},                  // F9-F12
      {"[Z", 0x0F},                                                                    // Shift-Tab
      {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4D},   {"[D", 0x4B},   // arrows, normal mode
      {"OA", 0x48},   {"OB", 0x50},   {"OC", 0x4D},   {"OD", 0x4B},   // arrows, application mode
      {"[H", 0x47},   {"OH", 0x47},   {"[1~", 0x47},  {"[7~", 0x47},  // Home
      {"[F", 0x4F},   {"OF", 0x4F},   {"[4~", 0x4F},  {"[8~", 0x4F},  // End
      {"[5~", 0x49},  {"[6~", 0x51},                                  // PgUp, PgDn
      {"[2~", 0x52},  {"[3~", 0x53},                                  // Ins, Del
  };
  return table;
}

// An escape sequence longer than this without its final byte is garbage and is dropped.
constexpr std::size_t kMaxSequence = 32;
// A control string (a terminal's reply: a title, a colour, a capability) longer than this
// without its end is dropped as far as it came.
constexpr std::size_t kMaxControlString = 4096;

// The bytes after ESC that open a control string: OSC, DCS, SOS, PM, APC.
bool OpensControlString(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

constexpr uint8_t kBell = 0x07, kCancel = 0x18, kSubstitute = 0x1A;

std::string ScanKey(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

KeyStep Key(std::size_t consumed, std::string key) { return {consumed, std::move(key), false, {}}; }
KeyStep Dropped(std::size_t consumed) { return {consumed, {}, false, {}}; }
KeyStep NeedMore() { return {0, {}, true, {}}; }

// A control string opened at bytes[0] (ESC and a letter, or the C1 character in UTF-8, two bytes
// either way): dropped whole, up to its end (BEL, or ST as ESC \ or as U+009C; CAN and SUB
// cancel it) or up to an ESC that starts something else. One that has not ended when no more
// bytes come is dropped as far as it came.
KeyStep DecodeControlString(std::string_view bytes, bool more_may_come) {
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    if (i == kMaxControlString) return Dropped(i);
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == kBell || b == kCancel || b == kSubstitute) return Dropped(i + 1);
    if (b == 0xC2) {  // U+009C, ST in UTF-8, or another character of the string
      if (i + 1 == bytes.size()) return more_may_come ? NeedMore() : Dropped(i + 1);
      if (static_cast<uint8_t>(bytes[i + 1]) == 0x9C) return Dropped(i + 2);
    }
    if (b == 0x1B) {
      if (i + 1 == bytes.size()) return more_may_come ? NeedMore() : Dropped(i + 1);
      return bytes[i + 1] == '\\' ? Dropped(i + 2) : Dropped(i);
    }
  }
  return more_may_come ? NeedMore() : Dropped(bytes.size());
}

// The place of the first byte after a CSI's parameters and intermediates, which start at
// bytes[i]: its final byte, if the sequence is whole.
std::size_t SkipCsiParameters(std::string_view bytes, std::size_t i) {
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;  // parameters
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;  // intermediates
  return i;
}

// A CSI opened by U+009B in UTF-8: no key is sent so, and it goes whole. When it does not end,
// U+009B alone is dropped and what follows counts as typed, as after a lone ESC.
KeyStep DecodeC1Csi(std::string_view bytes, bool more_may_come) {
  const std::size_t i = SkipCsiParameters(bytes, 2);
  if (i == bytes.size()) {
    if (i >= kMaxSequence) return Dropped(i);
    return more_may_come ? NeedMore() : Dropped(2);
  }
  if (bytes[i] < 0x40 || bytes[i] > 0x7E) return Dropped(i);  // broken off by another byte
  return Dropped(i + 1);
}

// The C1 characters that open a control string: DCS, SOS, OSC, PM, APC.
bool OpensC1ControlString(char32_t c) {
  return c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F;
}

// The bytes after ESC at bytes[0]: a complete, known or unknown, sequence; or not yet complete.
KeyStep DecodeEscape(std::string_view bytes, bool more_may_come) {
  const KeyStep lone_esc = more_may_come ? NeedMore() : Key(1, kEscKey);
  if (bytes.size() < 2) return lone_esc;
  std::size_t end = 0;  // one past the sequence's final byte
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return lone_esc;
    end = 3;
  } else if (bytes[1] == '[') {
    std::size_t i = 2;
    if (i < bytes.size() && bytes[i] == '[') {  // the Linux console's F1-F5: ESC [ [ letter
      if (bytes.size() < 4) return lone_esc;
      end = 4;
    } else {
      i = SkipCsiParameters(bytes, i);
      if (i == bytes.size()) return i >= kMaxSequence ? Dropped(i) : lone_esc;
      if (bytes[i] < 0x40 || bytes[i] > 0x7E) return Dropped(i);  // broken off by another byte
      end = i + 1;
    }
  } else if (OpensControlString(bytes[1])) {
    return DecodeControlString(bytes, more_may_come);
  } else {
    return Key(1, kEscKey);  // ESC and then an ordinary key (what Alt sends): both count
  }
  auto found = SequenceTable().find(bytes.substr(1, end - 1));
  if (found == SequenceTable().end()) return Dropped(end);
  return Key(end, ScanKey(found->second));
}

// A UTF-8 character at the front of `bytes`: its length and code point. Length 0 for bytes
// that are no UTF-8: a stray or broken byte, an overlong form, a surrogate, past U+10FFFF
// (`broken_at` then says how many bytes to drop); `incomplete` when the bytes end inside it.
struct Utf8Char {
  std::size_t length = 0;
  char32_t c = 0;
  std::size_t broken_at = 1;
  bool incomplete = false;
};

Utf8Char DecodeUtf8Char(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  std::size_t length = 0;
  char32_t c = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {0, 0, i, true};
    const auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return {0, 0, i, false};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0, length, false};
  return {length, c, 0, false};
}

// Characters that are never typed text: the C1 controls, and the bidirectional controls that
// would make a name read otherwise than it is (marks, embeddings, overrides, isolates).
bool IsControlCharacter(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

KeyStep DecodeUtf8(std::string_view bytes, bool more_may_come) {
  const Utf8Char u = DecodeUtf8Char(bytes);
  if (u.incomplete && more_may_come) return NeedMore();
  if (u.length == 0) return Dropped(u.broken_at);
  // A terminal left in 8-bit controls sends its replies so, in UTF-8: dropped whole as after ESC.
  if (u.c == 0x9B) return DecodeC1Csi(bytes, more_may_come);
  if (OpensC1ControlString(u.c)) return DecodeControlString(bytes, more_may_come);
  if (IsControlCharacter(u.c)) return Dropped(u.length);
  const int cp437 = UnicodeToCp437(u.c);
  KeyStep step =
      cp437 < 0 ? Dropped(u.length) : Key(u.length, std::string(1, static_cast<char>(cp437)));
  step.typed = std::string(bytes.substr(0, u.length));
  return step;
}

}  // namespace

KeyStep DecodeFirstKey(std::string_view bytes, bool more_may_come) {
  const auto b = static_cast<uint8_t>(bytes[0]);
  switch (b) {
    case 0x1B:
      return DecodeEscape(bytes, more_may_come);
    case '\r':
    case '\n':
      return Key(1, "\r");
    case 0x7F:
    case '\b':
      return Key(1, "\b");
    case 0x00:
      return Dropped(1);  // Ctrl-Space: no DOS key of one byte
    default:
      if (b < 0x80) return Key(1, std::string(1, static_cast<char>(b)));  // Tab and Ctrl keys too
      return DecodeUtf8(bytes, more_may_come);
  }
}

std::string ShownText(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const Utf8Char u = static_cast<uint8_t>(text[0]) >= 0x80 ? DecodeUtf8Char(text) : Utf8Char{};
    if (u.length == 0) {
      shown += text[0];
      text.remove_prefix(1);
      continue;
    }
    const int cp437 = IsControlCharacter(u.c) ? -1 : UnicodeToCp437(u.c);
    shown += cp437 < 0 ? '?' : static_cast<char>(cp437);
    text.remove_prefix(u.length);
  }
  return shown;
}

std::vector<std::string> DecodeKeys(std::string_view bytes) {
  std::vector<std::string> keys;
  while (!bytes.empty()) {
    KeyStep step = DecodeFirstKey(bytes, false);
    if (!step.key.empty()) keys.push_back(std::move(step.key));
    bytes.remove_prefix(step.consumed);
  }
  return keys;
}

char32_t Cp437ToUnicode(uint8_t b) { return kCp437[b]; }

int UnicodeToCp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  static const std::map<char32_t, int> reverse = [] {
    std::map<char32_t, int> m;
    for (int b = 0x80; b < 0x100; ++b) m[kCp437[b]] = b;
    return m;
  }();
  auto found = reverse.find(c);
  return found == reverse.end() ? -1 : found->second;
}

}  // namespace rt
