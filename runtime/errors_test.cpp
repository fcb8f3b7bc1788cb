/*
 * Checks the ways a raised error can go: to the installed handler, which runs inside the raising
 * call, or out as a thrown ProgramEnd when no handler is set or one is already running. Errors are
 * raised directly by number, with no failing file behind them, and the handlers are lambdas that
 * record what they see. Tests that expect an end catch ProgramEnd themselves.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "testing/scripted_console.h"

namespace rt {
namespace {

class ErrorsTest : public testing::Test {
 protected:
  ScriptedConsole console_;
  RecordingInterpreter interpreter_;
  // Declared last because it is built from the two members above, and so is destroyed before them.
  Runtime rt_{console_, interpreter_};
};

TEST(ErrorMessage, EveryNumberOfTheTableHasItsMeaning) {
  // Plain int and literal numbers, so that a changed enum constant fails here and numbers outside
  // the enum can be looked up too.
  const struct {
    int number;
    const char* message;
  } table[] = {
      {5, "Illegal function call"},   {7, "Out of memory"},
      {24, "Device timeout"},         {25, "Device fault"},
      {27, "Out of paper"},           {52, "Bad file number"},
      {53, "File not found"},         {54, "Bad file mode"},
      {57, "Device I/O error"},       {61, "Disk full"},
      {64, "Bad file name"},          {67, "Too many files"},
      {68, "Device unavailable"},     {70, "Permission denied"},
      {71, "Disk not ready"},         {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},
      {0, "Unprintable error"},       {99, "Unprintable error"},
      {-1, "Unprintable error"},
  };
  for (const auto& row : table) EXPECT_STREQ(ErrorMessage(row.number), row.message) << row.number;
}

TEST_F(ErrorsTest, RaisingRunsTheHandlerAtOnceAndReportsFailure) {
  std::vector<int> seen;
  rt_.error.handler = [&](int number) {
    EXPECT_TRUE(rt_.error.handling);
    seen.push_back(number);
  };
  EXPECT_FALSE(RaiseError(rt_, kFileNotFound, "OPEN X"));
  EXPECT_FALSE(rt_.error.handling);
  // Had the first raise left `handling` set, this one would throw ProgramEnd instead of returning
  // false.
  EXPECT_FALSE(RaiseError(rt_, kDiskFull, "PUT"));  // the handler is in force again
  EXPECT_EQ(seen, (std::vector<int>{53, 61}));
}

TEST_F(ErrorsTest, AnErrorRaisedWhileHandlingEndsTheProgramNamingErrorAndPlace) {
  int calls = 0;
  rt_.error.handler = [&](int) {
    // Raises on the first call only, so a handler wrongly run again could not recurse without end.
    if (++calls == 1) RaiseError(rt_, kDeviceIoError, "LINE INPUT");
  };
  try {
    RaiseError(rt_, kFileNotFound, "OPEN X");
    FAIL() << "the nested error must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_NE(end.status, 0);
    EXPECT_EQ(end.message, "Device I/O error (error 57) in LINE INPUT");
  }
  EXPECT_EQ(calls, 1) << "the handler does not run for the nested error";
  // The exception unwinds through the outer RaiseError, whose HandlingScope clears the flag.
  EXPECT_FALSE(rt_.error.handling);
}

TEST_F(ErrorsTest, WithoutAHandlerAnErrorEndsTheProgram) {
  try {
    RaiseError(rt_, kIllegalFunctionCall, "SHELL");
    FAIL() << "no handler: the error must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "Illegal function call (error 5) in SHELL");
  }
}

TEST_F(ErrorsTest, DeviceErrorsAreKeptBetweenErrors) {
  EXPECT_EQ(rt_.error.device_code, 0);
  EXPECT_EQ(rt_.error.device_string, "");
  std::vector<std::string> seen;
  rt_.error.handler = [&](int) {
    seen.push_back(std::to_string(rt_.error.device_code) + " " + rt_.error.device_string);
  };
  // Noted before the raise, since the handler reads it during RaiseError; 0x0700 is 7 * 256, the
  // 1792 expected below.
  NoteDeviceError(rt_, 0x0700, "A:");
  RaiseError(rt_, kPermissionDenied, "PUT");
  RaiseError(rt_, kFileNotFound, "OPEN Y");  // no device error of its own: the old one stays
  EXPECT_EQ(seen, (std::vector<std::string>{"1792 A:", "1792 A:"}));
}

TEST(EndProgram, ThrowsTheStatusAndMessage) {
  try {
    EndProgram(3, "File too big");
    FAIL() << "EndProgram returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(end.message, "File too big");
  }
  // Status 0 with the default empty message throws as well.
  EXPECT_THROW(EndProgram(0), ProgramEnd);
}

}  // namespace
}  // namespace rt
