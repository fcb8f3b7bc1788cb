// From terminal bytes to DOS key codes, and code page 437 to and from Unicode: the pure part of
// the terminal backend, tested on strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// One step of decoding: the key found at the start of the bytes (a DOS code: one CP437 byte, or
// "\0" and a scan code), or "" when the bytes there are dropped (an unknown escape sequence, a
// character CP437 lacks, invalid UTF-8).
struct KeyStep {
  std::size_t consumed = 0;  // bytes taken from the front; 0 only when need_more
  std::string key;           // "" for dropped bytes
  bool need_more = false;    // the bytes are a prefix of a longer sequence: wait for more
  // A character beyond ASCII: its UTF-8 bytes as typed, also when CP437 lacks it (key ""), so
  // that a typed name can reach the file system unchanged. "" for every other key.
  std::string typed;
};

// Decodes the first key of `bytes` (not empty). With `more_may_come` the decoder asks for more
// bytes when the front is an unfinished escape sequence or UTF-8 character; without it (the short
// ESC delay has passed) an ESC that starts nothing complete is the ESC key, and an unfinished
// UTF-8 character is dropped.
KeyStep DecodeFirstKey(std::string_view bytes, bool more_may_come);

// Every key of a complete byte string, as if no more bytes were to come.
std::vector<std::string> DecodeKeys(std::string_view bytes);

// The Unicode character that shows CP437 byte `b` (0 shows as a blank, 1-31 and 127 as the
// PC's graphic characters).
char32_t Cp437ToUnicode(uint8_t b);
// The CP437 byte for Unicode `c`, or -1 when CP437 has no such character. Control characters
// have none (bytes 1-31 and 127 stand for themselves as keys).
int UnicodeToCp437(char32_t c);

// Text as the screen shows it: each UTF-8 character beyond ASCII as its CP437 byte, or '?' when
// CP437 lacks it; every other byte (ASCII, and bytes that are no UTF-8) as it is.
std::string ShownText(std::string_view text);

}  // namespace rt
