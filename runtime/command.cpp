#include "runtime/command.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/errors.h"
#include "runtime/runtime.h"

namespace rt {

namespace {

// DOS's command line holds 127 bytes: "/C", a blank and the line leave 124 for the line.
constexpr std::size_t kMaxCommandLine = 124;

std::string InterpreterProgram() {
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/bin/sh";
}

int ErrorForStartFailure(int err) {
  return err == ENOMEM || err == EAGAIN ? kOutOfMemory : kIllegalFunctionCall;
}

// The command printed on the terminal's own screen, which the program's picture covers again as
// soon as it takes the terminal back: give the user the time to read it first.
void WaitForEnterOnTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  static constexpr char kPrompt[] = "\nHit ENTER to return to VARNOK.";
  ssize_t ignored = write(STDOUT_FILENO, kPrompt, sizeof kPrompt - 1);
  (void)ignored;
  char c = 0;
  ssize_t n;
  do n = read(STDIN_FILENO, &c, 1);
  while ((n < 0 && errno == EINTR) || (n == 1 && c != '\n'));
}

}  // namespace

// While the child runs, Ctrl-C and Ctrl-\ typed at it are its own business: this process ignores
// them as system() does, and the child gets their default actions back (SIGXFSZ's and SIGPIPE's
// too) and a mask that blocks nothing.
int SystemInterpreter::Run(const std::string& line) {
  const std::string program = InterpreterProgram();
  int report[2];  // the child writes its exec errno here; close-on-exec, so success says nothing
  if (pipe2(report, O_CLOEXEC) != 0) return ErrorForStartFailure(errno);

  struct sigaction ignore = {}, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // Unblocked meanwhile (the signal thread's mask blocks them), so that the system drops them
  // as they come instead of keeping them for the signal thread.
  sigset_t int_quit, old_mask;
  sigemptyset(&int_quit);
  sigaddset(&int_quit, SIGINT);
  sigaddset(&int_quit, SIGQUIT);
  pthread_sigmask(SIG_UNBLOCK, &int_quit, &old_mask);

  pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;  // the exit signals are blocked here for the signal thread, which is not forked
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);  // ignored only by this program, for its own writes
    signal(SIGPIPE, SIG_DFL);
    close(report[0]);
    if (line.empty()) {
      execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    } else {
      execlp(program.c_str(), program.c_str(), "-c", line.c_str(), static_cast<char*>(nullptr));
    }
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  int result = 0;
  if (pid < 0) {
    result = ErrorForStartFailure(errno);
  } else {
    close(report[1]);
    report[1] = -1;
    int err = 0;
    ssize_t n;
    do n = read(report[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof err)) result = ErrorForStartFailure(err);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (result == 0 && !line.empty()) WaitForEnterOnTerminal();
  }
  close(report[0]);
  if (report[1] >= 0) close(report[1]);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

bool RunCommandLine(Runtime& rt, std::string_view line) {
  if (line.size() > kMaxCommandLine) return RaiseError(rt, kIllegalFunctionCall, "SHELL");
  rt.console.Suspend();
  int result = rt.interpreter.Run(std::string(line));
  rt.console.Resume(rt.screen);
  if (result != 0) return RaiseError(rt, result, "SHELL");
  return true;
}

}  // namespace rt
