/*
 * Raises run-time errors against a scripted console and checks the screen rows the trap prints and
 * the state it leaves. Each line the trap will wait for is queued before the error is raised. The
 * last test makes a second error arise inside the trap, which must end the program instead of
 * nesting.
 */
#include "shell/error_trap.h"

#include <gtest/gtest.h>

#include "runtime/file_channel.h"
#include "testing/test_program.h"

namespace varnok {
namespace {

TEST(ErrorTrap, FileNotFoundShowsTheNameAndTheDataFilesLine) {
  TestProgram t;
  t.StartAsMenuDoes();
  t.p.FileSpec = "nosuch.txt";
  t.console.AddLine("");
  EXPECT_FALSE(rt::RaiseError(t.rt, rt::kFileNotFound, "test"));
  EXPECT_EQ(t.Row(1), "Error # 53");
  EXPECT_EQ(t.Row(2), "Error Device # 0");
  EXPECT_EQ(t.Row(3), "Error String =");
  EXPECT_EQ(t.Row(4), "File nosuch.txt not found.");
  EXPECT_EQ(t.Row(5), "Need MD1.DAT, MD2.DAT and SP.DAT to write DOS to disk.");
  EXPECT_EQ(t.Row(6), "Hit ENTER");
  EXPECT_EQ(t.Row(7), "?");
  EXPECT_EQ(t.p.DiskStatus, -1);
  EXPECT_FALSE(t.p.AtariMode);
  EXPECT_EQ(t.bios.Params(), disk::kStandardParamTable);
}

TEST(ErrorTrap, OtherErrorsShowTheKeptDeviceErrorOnly) {
  TestProgram t;
  t.StartAsMenuDoes();
  // 0x1300 is 4864 in decimal, the form in which the trap prints it.
  rt::NoteDeviceError(t.rt, 0x1300, "A:");
  t.console.AddLine("typed");
  rt::RaiseError(t.rt, rt::kPermissionDenied, "test");
  EXPECT_EQ(t.Row(1), "Error # 70");
  EXPECT_EQ(t.Row(2), "Error Device # 4864");
  EXPECT_EQ(t.Row(3), "Error String = A:");
  EXPECT_EQ(t.Row(4), "Hit ENTER");
  EXPECT_EQ(t.p.KeyText, "typed");
  // A later error keeps showing the earlier device error.
  t.console.AddLine("");
  rt::RaiseError(t.rt, rt::kIllegalFunctionCall, "test");
  // The first error took rows 1 to 4 and its input line row 5, so the second starts at row 6.
  EXPECT_EQ(t.Row(6), "Error # 5");
  EXPECT_EQ(t.Row(7), "Error Device # 4864");
  EXPECT_EQ(t.Row(8), "Error String = A:");
}

TEST(ErrorTrap, AnErrorWhileTheTrapRunsEndsTheProgram) {
  TestProgram t;
  t.StartAsMenuDoes();
  // The line the trap waits for triggers a second error.
  t.console.on_poll = [&t] {
    if (t.rt.error.handling) {
      // The hook removes itself first, so the second error is raised only once.
      t.console.on_poll = nullptr;
      rt::RaiseError(t.rt, rt::kDiskFull, "second place");
    }
  };
  try {
    rt::RaiseError(t.rt, rt::kFileNotFound, "first place");
    FAIL() << "the program should have ended";
  } catch (const rt::ProgramEnd& end) {
    EXPECT_NE(end.status, 0);
    EXPECT_NE(end.message.find("second place"), std::string::npos) << end.message;
  }
}

}  // namespace
}  // namespace varnok
