/*
 * Feeds scripted keys to the polling and line input functions and checks both what they return and
 * what they leave on the screen. Keys are queued on the console first; the input call then takes
 * them one poll at a time, echoes them into the runtime's screen and parses the finished line. A
 * refused line makes the same call prompt again, so its script needs a further line that is
 * accepted. A waiting read on an exhausted script throws ScriptDry, which turns a would-be endless
 * loop into a failure. The last tests check the scripted console itself, since the others rely on
 * its timing.
 */
#include "runtime/input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/print.h"
#include "testing/scripted_console.h"

namespace rt {
namespace {

// Remembers what row 1 showed each time the screen was brought up to date.
class WatchingConsole : public ScriptedConsole {
 public:
  void Show(const Screen& screen) override { shown.push_back(RowText(screen, 1)); }
  std::vector<std::string> shown;
};

class InputTest : public testing::Test {
 protected:
  std::string Row(int row) const { return RowText(rt_.screen, row); }
  // The console and interpreter are declared before rt_ because members are initialised in
  // declaration order and rt_ is built from both.
  WatchingConsole console_;
  RecordingInterpreter interpreter_;
  Runtime rt_{console_, interpreter_};
};

// Row 1 after a line input of `typed` from column 1: tabs show as blanks.
std::string Echo(std::string typed) {
  std::string row = "? " + typed;
  for (char& c : row) c = c == '\t' ? ' ' : c;
  // Cuts trailing blanks to match the row text compared against. The "?" of the prompt is always
  // found, so an empty line leaves just "?".
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

struct FieldCase {
  const char* typed;
  bool accepted;
  const char* field;  // when accepted
};

TEST(LineInputFields, OneFieldOrRedoFromStart) {
  const FieldCase cases[] = {
      {"hello", true, "hello"},
      {"", true, ""},
      {"   A:FILE.COM   ", true, "A:FILE.COM"},  // leading and trailing blanks go
      {"\t \tname", true, "name"},               // leading tabs too
      {"two words", true, "two words"},
      {"tab\tinside", true, "tab inside"},  // a tab is the blank it shows as
      {"\"  quoted, with comma \"", true, "  quoted, with comma "},
      {"  \"q\"   ", true, "q"},  // blanks after the closing quote are allowed
      {"\"open to the end ", true, "open to the end "},
      {"\"\"", true, ""},
      {"a\"b", true, "a\"b"},  // a quote inside a field is plain text
      {"\"q\" x", false, ""},
      {"\"q\",", false, ""},
      {"a,b", false, ""},
      {"a,", false, ""},
      {",", false, ""},
  };
  for (const auto& c : cases) {
    // A new console and runtime for each case, so the prompt starts on row 1 and no keys or text
    // carry over from the case before.
    ScriptedConsole console;
    RecordingInterpreter interpreter;
    Runtime rt(console, interpreter);
    console.AddLine(c.typed);
    // A refused line makes LineInput ask again within the same call; without this second line the
    // script would run dry and throw.
    if (!c.accepted) console.AddLine("again");
    const std::string field = LineInput(rt);
    EXPECT_EQ(field, c.accepted ? c.field : "again") << c.typed;
    // The echo is compared with what was typed, not with the field: quotes and leading blanks that
    // parsing removes still stand on the screen.
    EXPECT_EQ(RowText(rt.screen, 1), Echo(c.typed)) << c.typed;
    if (!c.accepted) {
      EXPECT_EQ(RowText(rt.screen, 2), "Redo from start") << c.typed;
      EXPECT_EQ(RowText(rt.screen, 3), "? again") << c.typed;
    }
    // No key may be left over, which shows that the call read up to its ENTER and no less.
    EXPECT_TRUE(console.Empty()) << c.typed;
  }
}

TEST_F(InputTest, EchoEndsWithALineEndThatErasesNothing) {
  PrintText(rt_.screen, std::string(30, '-'));
  Locate(rt_, 1, 1);
  Print(rt_, "Name");
  console_.AddLine("ab");
  EXPECT_EQ(LineInput(rt_), "ab");
  // "Name", "? " and "ab" overwrite 8 of the 30 dashes; the other 22 must survive the line end.
  EXPECT_EQ(Row(1), "Name? ab----------------------");
  EXPECT_EQ(rt_.screen.row, 2);
  EXPECT_EQ(rt_.screen.col, 1);
}

TEST_F(InputTest, BackspaceTakesBackTheLastCharacterFromTextAndScreen) {
  // Both backspace codes are tried. The line grows and shrinks as a, ab, a, ac, acd, ac, ace.
  for (const char* key : {"a", "b", "\b", "c", "d", "\x7f", "e"}) console_.AddKey(key);
  console_.AddKey("\r");
  EXPECT_EQ(LineInput(rt_), "ace");
  EXPECT_EQ(Row(1), "? ace");
}

TEST_F(InputTest, BackspaceOnAnEmptyLineLeavesThePromptAlone) {
  // With an empty line a backspace must not touch the screen, or it would eat the blank and the
  // "?" of the prompt.
  for (const char* key : {"\b", "\b", "x", "\b", "\b", "y"}) console_.AddKey(key);
  console_.AddKey("\r");
  EXPECT_EQ(LineInput(rt_), "y");
  EXPECT_EQ(Row(1), "? y");
}

TEST_F(InputTest, BackspaceGoesBackOverTheRowBoundary) {
  const std::string typed(80, 'w');  // "? " and 80 characters: 2 on row 2
  for (char c : typed) console_.AddKey(std::string(1, c));
  // The first two backspaces clear row 2, the third steps back to column 80 of row 1, leaving 77
  // characters. "Z" then fills column 80 with the wrap still pending, so ENTER moves down to row 2
  // and not to row 3.
  for (int i = 0; i < 3; ++i) console_.AddKey("\b");
  console_.AddKey("Z");
  console_.AddKey("\r");
  EXPECT_EQ(LineInput(rt_), std::string(77, 'w') + "Z");
  EXPECT_EQ(Row(1), "? " + std::string(77, 'w') + "Z");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(rt_.screen.row, 2);
}

TEST_F(InputTest, FunctionKeysEscAndControlKeysAreIgnored) {
  // The explicit length 2 keeps the leading zero byte, at which a plain C string would end.
  // ReadLine skips such keys because they are not one byte long.
  console_.AddKey(std::string("\0;", 2));  // F1
  console_.AddKey(std::string("\0H", 2));  // cursor up
  console_.AddKey(kEscKey);
  console_.AddKey("\x01");
  console_.AddLine("ok");
  EXPECT_EQ(LineInput(rt_), "ok");
  EXPECT_EQ(Row(1), "? ok");
}

TEST_F(InputTest, RedoFromStartShowsOnTheScreenRows) {
  console_.AddLine("x, y");
  console_.AddLine("\"q\" tail");
  console_.AddLine("fine");
  EXPECT_EQ(LineInput(rt_), "fine");
  EXPECT_EQ(Row(1), "? x, y");
  EXPECT_EQ(Row(2), "Redo from start");
  EXPECT_EQ(Row(3), "? \"q\" tail");
  EXPECT_EQ(Row(4), "Redo from start");
  EXPECT_EQ(Row(5), "? fine");
}

// What the editor refused marks the line as cut, for the open that would take a name that was
// never typed; a backspace takes the mark back with the character, and the next line input
// starts unmarked.
TEST_F(InputTest, ALineIsCutAt255BytesAndMarkedSo) {
  console_.AddLine(std::string(300, 'k'));
  EXPECT_EQ(LineInput(rt_), std::string(255, 'k'));
  EXPECT_EQ(rt_.cut_line_field, std::string(255, 'k'));
  // "b" and "c" are refused at the limit, so the backspace removes the last "a" that was kept: 254
  // remain and the mark is cleared.
  console_.AddLine(std::string(255, 'a') + "bc\b");
  EXPECT_EQ(LineInput(rt_), std::string(254, 'a'));
  EXPECT_EQ(rt_.cut_line_field, std::nullopt);
  // Sets the mark again, so that the next input has something to reset. Its 255 characters fill
  // the line exactly, which does not count as cut.
  console_.AddLine(std::string(300, 'k'));
  LineInput(rt_);
  console_.AddLine(std::string(255, 'k'));
  EXPECT_EQ(LineInput(rt_), std::string(255, 'k'));
  EXPECT_EQ(rt_.cut_line_field, std::nullopt);
  // Bytes count: 128 two-byte characters take 256, so the last is refused.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "\xc3\xa9";
  console_.AddTyped(wide);
  console_.AddLine("");
  // 127 characters take 254 bytes. One byte is still free, but a character is never split to fill
  // it.
  EXPECT_EQ(LineInput(rt_), wide.substr(0, 254));
  EXPECT_EQ(rt_.cut_line_field, wide.substr(0, 254));
}

struct IntegerCase {
  const char* typed;
  bool accepted;
  int16_t value;
};

// A name typed on a UTF-8 terminal comes back as the bytes typed, for the file system, while the
// screen shows one CP437 cell per character ("?" where CP437 has none); a backspace takes back
// a whole character.
TEST_F(InputTest, TypedUtf8StaysUtf8AndShowsAsCp437) {
  // The literal is split because a hex escape takes in every hex digit after it, and the "e" would
  // be read as part of the escape.
  console_.AddTyped(
      "Gr\xc3\xb6\xc3\x9f"
      "e.bin");
  console_.AddKey("\r");
  EXPECT_EQ(LineInput(rt_),
            "Gr\xc3\xb6\xc3\x9f"
            "e.bin");
  EXPECT_EQ(Row(1),
            "? Gr\x94\xe1"
            "e.bin");

  console_.AddTyped("ab\xe2\x82\xac\xc3\xa9");  // euro sign, e acute
  // Removes both bytes of the e acute but only one screen cell. The euro sign before it keeps its
  // three bytes in the text and shows as a single "?".
  console_.AddKey("\b");
  console_.AddLine("!");
  EXPECT_EQ(LineInput(rt_), "ab\xe2\x82\xac!");
  EXPECT_EQ(Row(2), "? ab?!");
}

TEST(IntegerLineInput, SixteenBitValuesOnly) {
  // Rounding comes before the range check and sends halves to the even neighbour: 0.5 gives 0,
  // -1.5 gives -2, and -32768.5 gives -32768, which still fits, while 32767.5 becomes 32768 and is
  // refused. An empty or blank field counts as 0. A number must fill the whole field, so "12abc"
  // fails, and "1,2" already fails as a field.
  const IntegerCase cases[] = {
      {"123", true, 123},       {"", true, 0},
      {"   ", true, 0},         {"-32768", true, -32768},
      {"32767", true, 32767},   {" 7 ", true, 7},
      {"39.6", true, 40},       {"0.5", true, 0},
      {"-1.5", true, -2},       {"&H7FFF", true, 32767},
      {"&O47", true, 39},       {"1E1", true, 10},
      {"32767.4", true, 32767}, {"-32768.5", true, -32768},
      {"32768", false, 0},      {"-32769", false, 0},
      {"32767.5", false, 0},    {"1E5", false, 0},
      {"&H8000", false, 0},     {"1E999", false, 0},
      {"abc", false, 0},        {"12abc", false, 0},
      {"1 2", false, 0},        {"-", false, 0},
      {"1,2", false, 0},        {"&H", false, 0},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    RecordingInterpreter interpreter;
    Runtime rt(console, interpreter);
    console.AddLine(c.typed);
    if (!c.accepted) console.AddLine("5");
    const int16_t value = IntegerLineInput(rt);
    EXPECT_EQ(value, c.accepted ? c.value : 5) << c.typed;
    if (!c.accepted) {
      EXPECT_EQ(RowText(rt.screen, 2), "Redo from start") << c.typed;
      EXPECT_EQ(RowText(rt.screen, 3), "? 5") << c.typed;
    } else {
      EXPECT_EQ(RowText(rt.screen, 2), "") << c.typed;
    }
  }
}

TEST_F(InputTest, PollKeyReturnsAtOnceWithoutEchoAfterShowingTheScreen) {
  Print(rt_, "Press a key");
  // Forgets what was recorded before the polls, so the count below covers only the three PollKey
  // calls.
  console_.shown.clear();
  EXPECT_EQ(PollKey(rt_), "");
  console_.AddKey("q");
  EXPECT_EQ(PollKey(rt_), "q");
  EXPECT_EQ(PollKey(rt_), "");
  EXPECT_EQ(Row(1), "Press a key");
  // The screen is shown once per poll, also when no key is there. The round brackets matter: they
  // ask for three copies of the text.
  EXPECT_EQ(console_.shown, (std::vector<std::string>(3, "Press a key")));
  EXPECT_EQ(console_.polls(), 3);
}

TEST_F(InputTest, WaitForKeyPollsUntilAKeyComes) {
  console_.AddKey(std::string("\0D", 2), 4);  // F10 after four empty polls
  EXPECT_EQ(WaitForKey(rt_), std::string("\0D", 2));
  // Four empty polls and the one that delivers the key.
  EXPECT_EQ(console_.polls(), 5);
  EXPECT_EQ(Row(1), "") << "no echo";
}

TEST_F(InputTest, AKeyPressedInTheMiddleOfALineInputIsTaken) {
  // The empty polls before each key reach ReadLine as empty strings, which it must pass over
  // without ending the line.
  console_.AddKey("7", 3);
  console_.AddKey("\r", 2);
  EXPECT_EQ(IntegerLineInput(rt_), 7);
}

TEST_F(InputTest, AScriptRunningDryFailsTheTestInsteadOfWaiting) {
  EXPECT_THROW(WaitForKey(rt_), ScriptDry);
  console_.AddKey("a");
  EXPECT_THROW(LineInput(rt_), ScriptDry) << "the line never got its ENTER";
  // The "a" was echoed before the script ran dry, and the exception leaves the screen as it was.
  EXPECT_EQ(Row(1), "? a");
  EXPECT_EQ(PollKey(rt_), "") << "the poll itself never fails";
}

TEST(ScriptedConsole, HandsOutKeysAfterTheirEmptyPolls) {
  ScriptedConsole console;
  console.AddKey(kEscKey, 2);
  console.AddKey("y");
  // PollKey and WaitKey use up the same count of empty polls, so the two set for ESC may be spent
  // on either.
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(console.WaitKey(50), "");
  EXPECT_EQ(console.PollKey(), kEscKey);
  EXPECT_EQ(console.WaitKey(50), "y");
  EXPECT_TRUE(console.Empty());
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_THROW(console.WaitKey(50), ScriptDry);
  // The call that threw is counted as well.
  EXPECT_EQ(console.polls(), 6);
}

TEST(ScriptedConsole, AddLineTypesTheCharactersAndEnter) {
  ScriptedConsole console;
  console.AddLine("ab");
  // The bar after each key shows where one ends, so a key of several characters could not pass for
  // several keys.
  std::string keys;
  while (!console.Empty()) keys += console.PollKey() + "|";
  EXPECT_EQ(keys, "a|b|\r|");
}

TEST(ScriptedConsole, OnPollMayAddTheKeyThatIsAskedFor) {
  ScriptedConsole console;
  int calls = 0;
  // The hook runs before the console looks for a key, so the "n" added on the third call is
  // returned by that same call. It also runs on the fourth, which then throws.
  console.on_poll = [&] {
    if (++calls == 3) console.AddKey("n");
  };
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(console.PollKey(), "");
  EXPECT_EQ(console.WaitKey(50), "n") << "a key added by on_poll is not a dry script";
  EXPECT_THROW(console.WaitKey(50), ScriptDry);
  EXPECT_EQ(calls, 4);
}

}  // namespace
}  // namespace rt
