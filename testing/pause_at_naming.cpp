// A hold on a program under test at the moment it gives a new file its name, so that a test can
// let another program act inside that window. Preloaded (LD_PRELOAD) into the program: with
// VARNOK_PAUSE_NAME set to a file name, the first link, linkat, rename or renameat2 that gives a
// file that name makes the file VARNOK_PAUSE_DIR/paused and waits until VARNOK_PAUSE_DIR/go exists
// (for at most a minute) before it goes on. Nothing else changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool paused_once = false;

void PauseBeforeNaming(const char* new_path) {
  const char* name = std::getenv("VARNOK_PAUSE_NAME");
  const char* dir = std::getenv("VARNOK_PAUSE_DIR");
  if (paused_once || name == nullptr || dir == nullptr) return;
  const char* slash = std::strrchr(new_path, '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : new_path, name) != 0) return;
  paused_once = true;
  const std::string paused = std::string(dir) + "/paused";
  const std::string go = std::string(dir) + "/go";
  const int fd = open(paused.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  struct stat st {};
  for (int i = 0; i < 6000 && stat(go.c_str(), &st) != 0; ++i) {
    const timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path,
                      int flags) {
  PauseBeforeNaming(new_path);
  static auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return next(old_dir, old_path, new_dir, new_path, flags);
}

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) {
  PauseBeforeNaming(new_path);
  static auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(old_dir, old_path, new_dir, new_path, flags);
}

extern "C" int link(const char* old_path, const char* new_path) {
  PauseBeforeNaming(new_path);
  static auto next = Next<int (*)(const char*, const char*)>("link");
  return next(old_path, new_path);
}

extern "C" int rename(const char* old_path, const char* new_path) {
  PauseBeforeNaming(new_path);
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(old_path, new_path);
}
