/*
 * Feeds literal byte strings to the key decoder and compares the keys, typed text and byte counts
 * that come back, then checks screen text and the CP437 conversions in both directions. Whole
 * inputs go through DecodeKeys, which reads as if the input had ended; DecodeFirstKey is called
 * directly where the wait for more bytes, the consumed count or the typed text matters. Table rows
 * carry on after a failure, which prints the row's label or bytes. The upper half of CP437 is
 * compared with iconv, so that check needs no second hand-written table.
 */
#include "runtime/key_decode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace rt {
namespace {

using Keys = std::vector<std::string>;

// The zero byte is built by count, since a plain "\0" literal converted to a string would stop at
// the zero and be empty. Scan(0x48) is thus two bytes, 0 and 0x48, and stays distinct from the
// one-byte key "H".
std::string Scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
};

TEST(DecodeKeys, MapsTerminalBytesToDosCodes) {
  // Some literals are split because a hex escape swallows every hex digit after it: "\xff"
  // followed directly by an a would read as one escape. The row with a zero byte passes its
  // length, 2, or the string would end before it.
  const Case cases[] = {
      {"printable", "aZ 9~", {"a", "Z", " ", "9", "~"}},
      {"ENTER as CR", "\r", {"\r"}},
      {"ENTER as LF", "\n", {"\r"}},
      {"backspace as DEL", "\x7f", {"\b"}},
      {"backspace as BS", "\b", {"\b"}},
      {"tab", "\t", {"\t"}},
      {"Ctrl-C passes as 3", "\x03", {"\x03"}},
      {"lone ESC", "\x1b", {"\x1b"}},
      {"two ESCs", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"ESC then a letter (Alt)", "\x1bx", {"\x1b", "x"}},
      {"F1 xterm", "\x1bOP", {Scan(0x3B)}},
      {"F2 xterm", "\x1bOQ", {Scan(0x3C)}},
      {"F3 xterm", "\x1bOR", {Scan(0x3D)}},
      {"F4 xterm", "\x1bOS", {Scan(0x3E)}},
      {"F1 vt220", "\x1b[11~", {Scan(0x3B)}},
      {"F4 vt220", "\x1b[14~", {Scan(0x3E)}},
      {"F1 linux", "\x1b[[A", {Scan(0x3B)}},
      {"F5 linux", "\x1b[[E", {Scan(0x3F)}},
      {"F5", "\x1b[15~", {Scan(0x3F)}},
      {"F6", "\x1b[17~", {Scan(0x40)}},
      {"F7", "\x1b[18~", {Scan(0x41)}},
      {"F8", "\x1b[19~", {Scan(0x42)}},
      {"F9", "\x1b[20~", {Scan(0x43)}},
      {"F10", "\x1b[21~", {Scan(0x44)}},
      {"F11", "\x1b[23~", {Scan(0x85)}},
      {"F12", "\x1b[24~", {Scan(0x86)}},
      {"shift-tab", "\x1b[Z", {Scan(0x0F)}},
      {"up", "\x1b[A", {Scan(0x48)}},
      {"down", "\x1b[B", {Scan(0x50)}},
      {"right", "\x1b[C", {Scan(0x4D)}},
      {"left", "\x1b[D", {Scan(0x4B)}},
      {"up, application mode", "\x1bOA", {Scan(0x48)}},
      {"left, application mode", "\x1bOD", {Scan(0x4B)}},
      {"home", "\x1b[H", {Scan(0x47)}},
      {"home tmux", "\x1b[1~", {Scan(0x47)}},
      {"home rxvt", "\x1b[7~", {Scan(0x47)}},
      {"home application mode", "\x1bOH", {Scan(0x47)}},
      {"end", "\x1b[F", {Scan(0x4F)}},
      {"end tmux", "\x1b[4~", {Scan(0x4F)}},
      {"pgup", "\x1b[5~", {Scan(0x49)}},
      {"pgdn", "\x1b[6~", {Scan(0x51)}},
      {"ins", "\x1b[2~", {Scan(0x52)}},
      {"del", "\x1b[3~", {Scan(0x53)}},
      {"keys run together", "a\x1b[Ab\r", {"a", Scan(0x48), "b", "\r"}},
      {"unknown CSI dropped", "\x1b[99~x", {"x"}},
      {"modified key dropped", "\x1b[1;5Ax", {"x"}},
      {"unknown SS3 dropped", "\x1bOzx", {"x"}},
      {"CSI broken by a control byte", "\x1b[1\rx", {"\r", "x"}},
      {"unfinished CSI at the end is ESC, rest as keys", "\x1b[1", {"\x1b", "[", "1"}},
      {"UTF-8 letter as CP437", "\xc3\xa9", {"\x82"}},          // e acute
      {"UTF-8 quarter sign", "\xc2\xbc", {"\xac"}},             // 172
      {"UTF-8 box corner", "\xe2\x95\x94", {"\xc9"}},           // 201
      {"UTF-8 outside CP437 dropped", "\xe2\x82\xac!", {"!"}},  // euro sign
      {"invalid lead byte dropped",
       "\xff"
       "a",
       {"a"}},
      {"cut-off UTF-8 dropped",
       "\xc3"
       "a",
       {"a"}},
      {"overlong ASCII dropped",
       "\xc1\x81"
       "a",
       {"a"}},
      {"zero byte dropped", std::string("\0a", 2), {"a"}},
  };
  // Whole key lists are compared, so a missing, extra or reordered key fails: "a\x1b[Ab\r" must
  // give exactly four keys.
  for (const Case& c : cases) EXPECT_EQ(DecodeKeys(c.bytes), c.keys) << c.what;
}

// A terminal's replies and control strings go whole, and no character that is no text (bytes
// that are no UTF-8, C1 and bidirectional controls) becomes a key or typed text.
TEST(DecodeKeys, DropsControlStringsAndCharactersThatAreNoText) {
  // An ESC inside a control string ends it only as part of a terminator or as the start of a new
  // sequence. In the row broken off by a key sequence, the title is dropped, ESC [ A still yields
  // the up key, and n follows. In the row ending in U+00C2, the bytes 82 and C2 A0 must not be
  // taken for the two-byte terminator C2 9C.
  const Case cases[] = {
      {"OSC ended by BEL (a title)", "\x1b]0;x\x07n", {"n"}},
      {"OSC ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\n", {"n"}},
      {"DCS reply", "\x1bP1$r0m\x1b\\n", {"n"}},
      {"APC reply", "\x1b_Gi=1;OK\x1b\\n", {"n"}},
      {"SOS and PM", "\x1bXs\x1b\\\x1b^p\x1b\\n", {"n"}},
      {"cancelled by CAN", "\x1b]0;x\x18n", {"n"}},
      {"cancelled by SUB", "\x1bPx\x1an", {"n"}},
      {"broken off by a key sequence", "\x1b]0;x\x1b[An", {Scan(0x48), "n"}},
      {"unended at the end", "\x1b]0;a title", {}},
      {"UTF-8 inside the string", "\x1b]2;Gr\xc3\xb6\xc3\x9f\x07n", {"n"}},
      {"C1 CSI as UTF-8, whole with its final byte", "\xc2\x9bnm", {"m"}},
      {"C1 CSI reply as UTF-8",
       "\xc2\x9b?64;1;2c\xc2\x9b"
       "25;80Rn",
       {"n"}},
      {"C1 CSI broken off by a control byte",
       "\xc2\x9b"
       "1\rn",
       {"\r", "n"}},
      {"C1 CSI unended at the end: the rest is typed",
       "\xc2\x9b"
       "1",
       {"1"}},
      {"OSC ended by ST as UTF-8", "\x1b]0;x\xc2\x9cn", {"n"}},
      {"C1 OSC as UTF-8, ended by BEL",
       "\xc2\x9d"
       "0;x\x07n",
       {"n"}},
      {"C1 DCS as UTF-8, ended by C1 ST",
       "\xc2\x90"
       "1$r0m\xc2\x9cn",
       {"n"}},
      {"C1 APC, PM and SOS as UTF-8",
       "\xc2\x9f"
       "a\xc2\x9c\xc2\x9ep\xc2\x9c\xc2\x98s\x1b\\n",
       {"n"}},
      {"UTF-8 ending in U+00C2 inside the string", "\x1b]2;\xc3\x82\xc2\xa0\x07n", {"n"}},
      {"C1 control NEL as UTF-8", "\xc2\x85n", {"n"}},
      {"right-to-left override", "\xe2\x80\xaen", {"n"}},
      {"left-to-right mark", "\xe2\x80\x8en", {"n"}},
      {"right-to-left isolate", "\xe2\x81\xa7n", {"n"}},
      {"Arabic letter mark", "\xd8\x9cn", {"n"}},
      {"past U+10FFFF", "\xf4\x90\x80\x80n", {"n"}},
      {"surrogate", "\xed\xa0\x80n", {"n"}},
      {"overlong three bytes", "\xe0\x80\xafn", {"n"}},
      {"overlong four bytes", "\xf0\x80\x80\xafn", {"n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeKeys(c.bytes), c.keys) << c.what;
  // DecodeKeys returns keys alone, so the same inputs are walked again step by step to look at the
  // typed text, which would otherwise let a dropped control character through unnoticed.
  for (const Case& c : cases) {
    std::string_view bytes = c.bytes;
    // The walk ends only because a step without need_more takes at least one byte; with false
    // passed, a step that consumed 0 would loop forever.
    while (!bytes.empty()) {
      const KeyStep step = DecodeFirstKey(bytes, false);
      EXPECT_EQ(step.typed, "") << c.what;
      bytes.remove_prefix(step.consumed);
    }
  }
}

// The backend waits for more bytes only while the front is an unfinished sequence.
TEST(DecodeFirstKey, AsksForMoreOnlyForUnfinishedSequences) {
  // The last byte decides several of these: a final ESC or C2 inside a control string may be the
  // first half of its terminator, so the decoder cannot yet tell whether the string ends there.
  const std::string prefixes[] = {"\x1b",
                                  "\x1b[",
                                  "\x1bO",
                                  "\x1b[1",
                                  "\x1b[1;",
                                  "\x1b[[",
                                  "\xc3",
                                  "\xe2\x95",
                                  "\x1b]",
                                  "\x1b]0;x",
                                  "\x1bP1$r\x1b",
                                  "\xf0\x9f\x98",
                                  "\xc2\x9b"
                                  "1;",
                                  "\xc2\x9d"
                                  "0;x",
                                  "\x1b]0;x\xc2"};
  for (const std::string& p : prefixes) {
    KeyStep step = DecodeFirstKey(p, true);
    EXPECT_TRUE(step.need_more) << testing::PrintToString(p);
    // Nothing may be taken while waiting, so the caller can keep the bytes, append what arrives
    // and decode again from the same front.
    EXPECT_EQ(step.consumed, 0u);
  }
  // ESC followed by x is settled although ESC alone is not: the second byte shows that no sequence
  // starts here, so there is no need to wait.
  const std::string complete[] = {"a", "\x1bOP", "\x1b[A", "\x1b[15~", "\xc3\xa9", "\x1bx"};
  for (const std::string& c : complete) {
    EXPECT_FALSE(DecodeFirstKey(c, true).need_more) << testing::PrintToString(c);
  }
  // The same single byte stands first among the prefixes above; only the flag differs, turning the
  // wait into the ESC key.
  KeyStep esc = DecodeFirstKey("\x1b", false);
  EXPECT_EQ(esc.key, "\x1b");
  EXPECT_EQ(esc.consumed, 1u);
  // A runaway sequence that never ends is dropped instead of being waited for forever.
  std::string runaway = "\x1b[" + std::string(40, '1');
  KeyStep step = DecodeFirstKey(runaway, true);
  EXPECT_FALSE(step.need_more);
  EXPECT_EQ(step.key, "");
  // The input is 42 bytes long. The bound leaves the exact limit for such sequences open and asks
  // only that most of the run goes in one step.
  EXPECT_GT(step.consumed, 30u);
  // So is a control string that does not end, as far as it came.
  runaway = "\x1b]0;" + std::string(5000, 'x');
  step = DecodeFirstKey(runaway, true);
  EXPECT_FALSE(step.need_more);
  EXPECT_EQ(step.key, "");
  // Here the limit is pinned exactly: of the 5004 bytes, 4096 go in this step and 908 stay in the
  // input.
  EXPECT_EQ(step.consumed, 4096u);
}

// A character beyond ASCII keeps the bytes it was typed as, whether CP437 has it or not; other
// keys have no typed text.
TEST(DecodeFirstKey, CharactersBeyondAsciiKeepTheirUtf8Bytes) {
  // The two results vary independently: an empty key with typed text is a character CP437 lacks,
  // while both empty means the bytes formed no character at all.
  struct TypedCase {
    std::string bytes, key, typed;
  };
  const TypedCase cases[] = {
      {"\xc3\xb6x", "\x94", "\xc3\xb6"},             // o umlaut
      {"\xc3\x9f", "\xe1", "\xc3\x9f"},              // sharp s
      {"\xe2\x82\xac", "", "\xe2\x82\xac"},          // euro sign: no key, typed all the same
      {"\xf0\x9f\x98\x80", "", "\xf0\x9f\x98\x80"},  // beyond the BMP
      {"a", "a", ""},
      {"\x1b[A", Scan(0x48), ""},
      {"\xc1\x81", "", ""},  // overlong ASCII: no character
  };
  for (const TypedCase& c : cases) {
    // Only the first step is examined, so the x after the o umlaut must not leak into its typed
    // text.
    KeyStep step = DecodeFirstKey(c.bytes, false);
    EXPECT_EQ(step.key, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.typed, c.typed) << testing::PrintToString(c.bytes);
  }
}

TEST(ShownText, Utf8AsCp437OtherBytesAsTheyAre) {
  EXPECT_EQ(ShownText("Gr\xc3\xb6\xc3\x9f"
                      "e.bin"),
            "Gr\x94\xe1"
            "e.bin");
  EXPECT_EQ(ShownText("\xe2\x82\xac.txt"), "?.txt");
  EXPECT_EQ(ShownText("plain"), "plain");
  EXPECT_EQ(ShownText("\x82t\xc3"), "\x82t\xc3");  // no UTF-8: left alone
  // Controls in a name from the file system show as what CP437 lacks.
  EXPECT_EQ(ShownText("a\xe2\x80\xae"
                      "b\xc2\x9b"
                      "c"),
            "a?b?c");
}

// The display table agrees with the C library's own CP437 conversion for every byte above 127.
TEST(Cp437, UpperHalfMatchesTheSystemConversion) {
  // iconv_open takes the target first, then the source. Naming the byte order keeps a byte order
  // mark out of the output, so the four bytes can be read straight as a char32_t on a
  // little-endian machine.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach the bound.
  for (int b = 0x80; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    char32_t out = 0;
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(&out);
    size_t inleft = 1, outleft = sizeof out;
    // iconv advances both pointers and lowers both counts, which is why they are set up afresh for
    // each byte. A failed conversion stops the test, as `out` would hold nothing to compare.
    ASSERT_NE(iconv(cd, &inp, &inleft, &outp, &outleft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), out) << "byte " << b;
    EXPECT_EQ(UnicodeToCp437(out), b) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Cp437, LowerHalfShowsAsciiAndThePcGraphics) {
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');  // smiling face
  EXPECT_EQ(Cp437ToUnicode(0x1F), U'\u25BC');
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');  // house
  // The mapping is one-way down here: byte 1 shows as U+263A, yet that character gives -1 instead
  // of byte 1, which as a key is Ctrl-A.
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), -1);    // typed graphics are no control keys
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace rt
