#include "runtime/command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/signals.h"
#include "testing/scripted_console.h"

namespace rt {
namespace {

class RunCommandLineTest : public testing::Test {
 protected:
  RunCommandLineTest() {
    rt_.error.handler = [this](int number) { errors_.push_back(number); };
  }
  ScriptedConsole console_;
  RecordingInterpreter interpreter_;
  Runtime rt_{console_, interpreter_};
  std::vector<int> errors_;
};

TEST_F(RunCommandLineTest, HandsTheTerminalOverAroundTheRun) {
  EXPECT_TRUE(RunCommandLine(rt_, "dir /w"));
  EXPECT_EQ(interpreter_.lines, std::vector<std::string>{"dir /w"});
  EXPECT_EQ(console_.suspends, 1);
  EXPECT_EQ(console_.resumes, 1);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RunCommandLineTest, AtMost124CharactersRun) {
  EXPECT_TRUE(RunCommandLine(rt_, std::string(124, 'a')));
  EXPECT_FALSE(RunCommandLine(rt_, std::string(125, 'b')));
  EXPECT_EQ(interpreter_.lines, std::vector<std::string>{std::string(124, 'a')});
  EXPECT_EQ(errors_, std::vector<int>{5});
  EXPECT_EQ(console_.suspends, 1) << "the refused line never takes the terminal away";
}

TEST_F(RunCommandLineTest, AFailureToStartIsRaisedAfterTheTerminalIsBack) {
  interpreter_.result = 7;
  EXPECT_FALSE(RunCommandLine(rt_, ""));
  EXPECT_EQ(interpreter_.lines, std::vector<std::string>{""});
  EXPECT_EQ(console_.resumes, 1);
  EXPECT_EQ(errors_, std::vector<int>{7});
}

// The real launcher, with COMSPEC and SHELL set as each case needs and put back afterwards.
class SystemInterpreterTest : public testing::Test {
 protected:
  SystemInterpreterTest() {
    char pattern[] = "/tmp/command_test.XXXXXX";
    dir_ = mkdtemp(pattern);
    for (const char* name : {"COMSPEC", "SHELL"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    // Writes its arguments, each in brackets, to args.txt.
    WriteScript("record.sh",
                "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + Path("args.txt") + "'");
  }
  ~SystemInterpreterTest() override {
    const char* names[] = {"COMSPEC", "SHELL"};
    for (int i = 0; i < 2; ++i) {
      if (saved_[i])
        setenv(names[i], saved_[i]->c_str(), 1);
      else
        unsetenv(names[i]);
    }
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteScript(const std::string& name, const std::string& body) {
    std::ofstream(Path(name)) << "#!/bin/sh\n" << body << "\n";
    chmod(Path(name).c_str(), 0755);
  }
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name));
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::vector<std::optional<std::string>> saved_;
  SystemInterpreter interpreter_;
};

TEST_F(SystemInterpreterTest, RunsComspecWithDashCAndTheLine) {
  setenv("COMSPEC", Path("record.sh").c_str(), 1);
  setenv("SHELL", "/nonexistent/shell", 1);
  EXPECT_EQ(interpreter_.Run("copy a.txt \"b c.txt\""), 0);
  EXPECT_EQ(Contents("args.txt"), "[-c][copy a.txt \"b c.txt\"]");
}

TEST_F(SystemInterpreterTest, AnEmptyLineStartsTheInterpreterWithoutArguments) {
  setenv("COMSPEC", Path("record.sh").c_str(), 1);
  EXPECT_EQ(interpreter_.Run(""), 0);
  EXPECT_EQ(Contents("args.txt"), "");
}

TEST_F(SystemInterpreterTest, ShellWhenComspecIsUnsetOrEmpty) {
  for (const char* comspec : {static_cast<const char*>(nullptr), ""}) {
    std::remove(Path("args.txt").c_str());
    if (comspec)
      setenv("COMSPEC", comspec, 1);
    else
      unsetenv("COMSPEC");
    setenv("SHELL", Path("record.sh").c_str(), 1);
    EXPECT_EQ(interpreter_.Run("ver"), 0);
    EXPECT_EQ(Contents("args.txt"), "[-c][ver]");
  }
}

TEST_F(SystemInterpreterTest, BinShWhenNeitherIsSet) {
  unsetenv("COMSPEC");
  unsetenv("SHELL");
  EXPECT_EQ(interpreter_.Run("echo ran > '" + Path("out.txt") + "'"), 0);
  EXPECT_EQ(Contents("out.txt"), "ran\n");
}

TEST_F(SystemInterpreterTest, TheChildsExitStatusIsNoError) {
  setenv("COMSPEC", "/bin/sh", 1);
  EXPECT_EQ(interpreter_.Run("exit 3"), 0);
}

TEST_F(SystemInterpreterTest, AProgramThatCannotStartGives5) {
  std::ofstream(Path("not-executable")) << "#!/bin/sh\n";
  for (std::string program : {Path("missing-program"), Path("not-executable"), dir_}) {
    setenv("COMSPEC", program.c_str(), 1);
    EXPECT_EQ(interpreter_.Run("dir"), 5) << program;
  }
  // Through RunCommandLine, the number is raised.
  setenv("COMSPEC", Path("missing-program").c_str(), 1);
  ScriptedConsole console;
  Runtime rt(console, interpreter_);
  std::vector<int> errors;
  rt.error.handler = [&](int number) { errors.push_back(number); };
  EXPECT_FALSE(RunCommandLine(rt, "dir"));
  EXPECT_EQ(errors, std::vector<int>{5});
}

// Ctrl-C typed at the interpreter reaches this process too; it must not end the program.
TEST_F(SystemInterpreterTest, InterruptsMeantForTheChildLeaveTheProgramAlone) {
  struct sigaction before;
  sigaction(SIGINT, nullptr, &before);
  setenv("COMSPEC", "/bin/sh", 1);
  EXPECT_EQ(interpreter_.Run("kill -INT $PPID; kill -QUIT $PPID; echo survived > '" +
                             Path("out.txt") + "'"),
            0);
  EXPECT_EQ(Contents("out.txt"), "survived\n");
  struct sigaction after;
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the disposition is put back";
}

// The signals this program ignores for its own writes are the child's to take as usual: a shelled
// out `yes | head` ends by SIGPIPE, a write past the file-size limit by SIGXFSZ.
TEST_F(SystemInterpreterTest, TheChildGetsTheWriteSignalsBack) {
  IgnoreWriteSignals();
  setenv("COMSPEC", "/bin/sh", 1);
  EXPECT_EQ(interpreter_.Run("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > '" +
                             Path("ignored.txt") + "'"),
            0);
  const unsigned long long ignored = std::stoull(Contents("ignored.txt"), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << std::hex << ignored;
  EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << std::hex << ignored;
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

// With the exit signals blocked for the signal thread, as in the programs: the child still
// starts with a mask that blocks nothing and every signal at its default action; Ctrl-C and
// Ctrl-\\ meant for it still leave this program alone, and SIGTERM still ends it afterwards.
using SystemInterpreterDeathTest = SystemInterpreterTest;
TEST_F(SystemInterpreterDeathTest, TheChildStartsWithNothingBlockedNorIgnored) {
  EXPECT_EXIT(
      {
        IgnoreWriteSignals();
        StartExitSignalThread();
        AddExitCleanup([] { std::fputs("cleaned up\n", stderr); });
        setenv("COMSPEC", "/bin/sh", 1);
        // sed reads its own state: the shell's own mask is all blocked for a moment while it
        // forks, and reading it from outside can catch that moment.
        const int status = interpreter_.Run(
            "sed -n 's/^Sig\\(Blk\\|Ign\\):[[:space:]]*/\\1 /p' /proc/self/status > '" +
            Path("mask.txt") + "'; kill -INT $PPID; kill -QUIT $PPID; sleep 0.2");
        std::fprintf(stderr, "status %d\n", status);
        kill(getpid(), SIGTERM);
        sleep(10);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^status 0\ncleaned up\n$");
  std::istringstream lines(Contents("mask.txt"));
  std::string name, hex;
  int seen = 0;
  while (lines >> name >> hex) {
    ++seen;
    const unsigned long long bits = std::stoull(hex, nullptr, 16);
    if (name == "Blk") {
      EXPECT_EQ(bits, 0u) << std::hex << bits;
    }
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
      EXPECT_EQ(bits & (1ull << (sig - 1)), 0u) << name << " " << strsignal(sig);
    }
  }
  EXPECT_EQ(seen, 2) << Contents("mask.txt");
}

}  // namespace
}  // namespace rt
