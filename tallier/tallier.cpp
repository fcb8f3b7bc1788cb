#include "tallier/tallier.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "tallier/hex_text.h"
#include "tallier/pattern.h"

namespace tallier {
namespace {

constexpr std::size_t kNameColumns = 24;
constexpr std::size_t kFlushAt = 64 * 1024;
// Found files are handed to the workers in groups of this many, so that idle workers are not
// woken for every one.
constexpr std::size_t kHandOutEvery = 128;

struct ListItem {
  FoundFile file;
  CrcSlot slot;
};

// The files found so far with their results, in blocks that never move: workers read the early
// ones while the search appends more.
class FoundList {
 public:
  ListItem& operator[](std::size_t i) {
    const auto [block, offset] = Locate(i);
    return blocks_[block][offset];
  }
  std::size_t Size() const { return size_; }
  void Append(FoundFile file) {
    const auto [block, offset] = Locate(size_);
    if (!blocks_[block]) blocks_[block] = std::make_unique<ListItem[]>(kFirstBlock << block);
    blocks_[block][offset].file = std::move(file);
    ++size_;
  }

 private:
  static constexpr std::size_t kFirstBlock = 1024;
  // Block k holds kFirstBlock << k items, from item kFirstBlock * (2^k - 1) on.
  static std::pair<std::size_t, std::size_t> Locate(std::size_t i) {
    const std::size_t block = static_cast<std::size_t>(std::bit_width(i / kFirstBlock + 1)) - 1;
    return {block, i - kFirstBlock * ((std::size_t{1} << block) - 1)};
  }
  std::array<std::unique_ptr<ListItem[]>, 48> blocks_;
  std::size_t size_ = 0;  // written by the search only
};

void Fail(Tallier& t, RuntimeError error) {
  if (t.error.number == 0) t.error = std::move(error);
}

// The length of the valid UTF-8 sequence at `i`, 0 when there is none.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // what the second byte may be
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Columns that a printable name takes: one per character, a UTF-8 sequence being one character.
std::size_t Columns(const std::string& name) {
  return static_cast<std::size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void PutLine(Tallier& t, const std::string& text) {
  Put(t, text);
  EndLine(t);
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Until the slot is done: asleep while the workers have it, or doing their items without threads.
void AwaitSlot(Tallier& t, CrcSlot& slot) {
  while (slot.done.load(std::memory_order_acquire) != CrcSlot::kDone) {
    if (t.workers.HasThreads()) {
      uint32_t running = CrcSlot::kRunning;
      slot.done.compare_exchange_strong(running, CrcSlot::kAwaited, std::memory_order_acq_rel);
      slot.done.wait(CrcSlot::kAwaited, std::memory_order_acquire);
    } else {
      t.workers.HelpOnce();
    }
  }
}

}  // namespace

std::string PrintableName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = Utf8Length(name, i);
    const unsigned char b = static_cast<unsigned char>(name[i]);
    if (n == 0 || b < 0x20 || b == 0x7F) {
      shown += '?';
      ++i;
    } else {
      shown.append(name, i, n);
      i += n;
    }
  }
  return shown;
}

unsigned ThreadsForDescriptors(unsigned wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  // The descriptors open now; the one that reads the list is not counted.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 1;
  rlim_t open_now = 0;
  while (const dirent* e = readdir(dir)) open_now += e->d_name[0] != '.';
  closedir(dir);
  if (open_now > 0) --open_now;
  // One descriptor stays spare for the calling thread, which reads the directories; with no
  // more than that, it reads the files too, and no thread is started.
  const rlim_t spare = limit.rlim_cur > open_now + 1 ? limit.rlim_cur - open_now - 1 : 0;
  return spare < wanted ? static_cast<unsigned>(spare) : wanted;
}

Options DefaultOptions() {
  // The cores this process may run on, which a container or taskset may make fewer than the
  // machine has.
  unsigned cores = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  if (cores == 0) cores = 1;
  return {std::min(cores, 16u), 4u << 20, 1u << 20};
}

void Put(Tallier& t, const std::string& text) {
  if (t.error.number == kErrorWrite) return;
  t.out += text;
  if (t.out.size() >= kFlushAt) FlushList(t);
}

void EndLine(Tallier& t) { Put(t, "\r\n"); }

void FlushList(Tallier& t) {
  std::size_t done = 0;
  while (done < t.out.size()) {
    const ssize_t n = write(t.out_fd, t.out.data() + done, t.out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      // A write error replaces any other: nothing more reaches the list.
      t.error = {kErrorWrite, "writing the list (" +
                                  std::error_code(err, std::generic_category()).message() + ")"};
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  t.out.clear();
}

void ReadDateAndDirectory(Tallier& t) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  t.date_text = std::to_string(local.tm_mon + 1) + "/" + std::to_string(local.tm_mday) + "/" +
                std::to_string(local.tm_year + 1900);
  std::error_code ec;
  t.current_dir = std::filesystem::current_path(ec).string();
  if (ec) t.current_dir = "(unknown: " + ec.message() + ")";
}

void PrintHeading(Tallier& t) {
  PutLine(t, "TALLIER 1.01");
  PutLine(t, "A FREE utility for You!");
  PutLine(t, "List for     : " + t.current_dir);
  PutLine(t, "Generated    : " + t.date_text);
  PutLine(t, "");
}

void PrintUsage(Tallier& t) {
  PutLine(t, "USAGE:  TALLIER <filespec> [ > Output File]");
  PutLine(t, "Filespec may be (*.*),(*.TXT),(filename) etc.");
  PutLine(t, "Output may be directed to file by using the > redirection symbol,");
  PutLine(t, "as in TALLIER *.* > TEMP.LST");
}

void PrintColumnHeads(Tallier& t) {
  PutLine(t, "Current CRC-16 Values:");
  PutLine(t, "");
  PutLine(t, "    F i l e n a m e     CRC-16");
  PutLine(t, "----------------------  ------");
}

void ListFile(Tallier& t, const FoundFile& file, const FileCrcResult& result) {
  const std::string name = PrintableName(file.name);
  const std::size_t columns = Columns(name);
  Put(t, name + std::string(columns < kNameColumns ? kNameColumns - columns : 0, ' '));
  if (result.fatal.number != 0) {
    Fail(t, result.fatal);
    return;
  }
  if (result.file_error == 0) {
    Put(t, "  " + HexWord(result.crc));
    t.checksum_total += result.crc;
  } else {
    // A name that fills its columns would run into the text.
    Put(t,
        (columns >= kNameColumns ? " " : "") + FileErrorText(result.file_error, result.sys_errno));
  }
  EndLine(t);
}

void SearchAndListFiles(Tallier& t, const std::vector<std::string>& patterns) {
  const CrcSettings settings{t.options.large_file_bytes, t.options.segment_bytes,
                             t.options.read_at};
  FoundList found;
  SearchCache cache;
  // The results of files found late, for plain names that were no regular file; they outlive the
  // workers, which may still touch a slot just after finishing it.
  std::deque<CrcSlot> late_slots;
  const Workers::Job job = [&](std::size_t i, uint8_t* buffer) {
    ListItem& item = found[i];
    FileCrcJob(t.workers, item.file.path, item.file.type, buffer, settings, item.slot);
  };
  // A plain name taken as given that named no regular file: the directory tells what it finds,
  // as if it had been searched at its turn; those files are read here, the workers going on.
  const auto list_searched = [&](const std::string& pattern) {
    std::vector<FoundFile> files;
    FindFiles(cache, pattern, files);
    for (const FoundFile& file : files) {
      if (t.error.number != 0) return;
      CrcSlot& slot = late_slots.emplace_back();
      FileCrcJob(t.workers, file.path, file.type, t.workers.CallerBuffer(), settings, slot);
      AwaitSlot(t, slot);
      ListFile(t, file, slot.result);
    }
  };
  std::size_t listed = 0;
  // The lines of the files done, in order, up to the first that is not; with `wait`, all of them.
  const auto list_done = [&](bool wait) {
    for (; listed < found.Size() && t.error.number == 0; ++listed) {
      CrcSlot& slot = found[listed].slot;
      if (slot.done.load(std::memory_order_acquire) != CrcSlot::kDone) {
        if (!wait) return;
        // What is done so far shows while this file is still being read.
        FlushList(t);
        AwaitSlot(t, slot);
      }
      if (slot.result.unlisted) {
        list_searched(found[listed].file.path);
      } else {
        ListFile(t, found[listed].file, slot.result);
      }
    }
  };
  t.workers.Start(0, job, true);
  {
    // The workers take the files found while later patterns are still being searched. A plain
    // name, as the shell hands over thousands of, is taken as given where a name opens only
    // under its own spelling: its file is read without waiting for the whole directory.
    std::vector<FoundFile> batch;
    std::size_t handed_out = 0;
    for (const std::string& pattern : patterns) {
      if (t.error.number != 0) break;
      if (Pattern split = SplitPattern(pattern);
          !HasWildcards(split.name) && OpensOnlyAsSpelt(cache, split.directory)) {
        found.Append({std::move(split.name), pattern, kTypeUnlisted});
      } else {
        batch.clear();
        FindFiles(cache, pattern, batch);
        for (FoundFile& file : batch) found.Append(std::move(file));
      }
      if (found.Size() - handed_out >= kHandOutEvery) {
        handed_out = found.Size();
        t.workers.AddItems(handed_out);
        list_done(false);
      }
    }
    t.workers.AddItems(found.Size());
    t.workers.EndItems();
  }
  list_done(true);
  if (t.error.number != 0) t.workers.StopTakingItems();
  t.workers.Wait();
}

void PrintTotal(Tallier& t) {
  PutLine(t, "-------------------------------");
  PutLine(t, "Checksum Total:    " + TotalField(t.checksum_total));
  PutLine(t, "* End of List *");
}

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended) {
      parsed.patterns.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "--version") {
      if (parsed.asks == Arguments::Asks::kList) {
        parsed.asks = arg == "--help" ? Arguments::Asks::kHelp : Arguments::Asks::kVersion;
      }
    } else {
      parsed.patterns.push_back(arg);
    }
  }
  return parsed;
}

std::string HelpText() {
  return "Usage: tallier PATTERN...\n"
         "  or:  tallier --help | --version\n"
         "List every file matching each PATTERN with its CRC-16 in hexadecimal, then the\n"
         "checksum total, as CR LF text on standard output. A PATTERN is a directory part\n"
         "and a name with * and ?, matched without regard to case; *.* matches every name.\n"
         "With no PATTERN, it prints its heading and a usage text.\n"
         "\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "  --         take every argument after it as a PATTERN (tallier -- --help lists\n"
         "             a file named --help, as tallier ./--help does)\n"
         "\n"
         "Exit status: 0 when the list was written; 100, 101, 103 or 203 when a run-time\n"
         "error stopped it (see tallier(1)).\n";
}

std::string VersionText() { return "tallier 1.01 (varnok " VARNOK_VERSION ")\n"; }

namespace {

// The list of the patterns, or the heading and the usage text when there are none.
void RunList(Tallier& t, const std::vector<std::string>& patterns) {
  ReadDateAndDirectory(t);
  t.checksum_total = 0;
  if (!t.workers.TakeBuffers()) {
    Fail(t, {kErrorHeap, "taking the read buffers"});
    return;
  }
  PrintHeading(t);
  if (patterns.empty()) {
    PrintUsage(t);
    return;
  }
  PrintColumnHeads(t);
  // The heading shows before the first file is looked for.
  FlushList(t);
  // The workers start up while the directories are read.
  t.workers.StartThreads();
  // All the patterns make one list, in the order given.
  SearchAndListFiles(t, patterns);
  if (t.error.number == 0) PrintTotal(t);
}

}  // namespace

int RunTallier(const std::vector<std::string>& args, int out_fd, int err_fd,
               const Options& options) {
  const Arguments parsed = ParseArguments(args);
  Tallier t(options, out_fd);
  switch (parsed.asks) {
    case Arguments::Asks::kHelp:
      Put(t, HelpText());
      break;
    case Arguments::Asks::kVersion:
      Put(t, VersionText());
      break;
    case Arguments::Asks::kList:
      RunList(t, parsed.patterns);
      break;
  }
  FlushList(t);
  if (t.error.number == 0) return 0;
  WriteAll(err_fd,
           "Runtime error " + std::to_string(t.error.number) + " at " + t.error.place + "\n");
  return t.error.number;
}

}  // namespace tallier
