#include "tallier/tallier.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "tallier/hex_text.h"

namespace tallier {
namespace {

constexpr std::size_t kNameColumns = 24;
constexpr std::size_t kFlushAt = 64 * 1024;

void Fail(Tallier& t, RuntimeError error) {
  if (t.error.number == 0) t.error = std::move(error);
}

// Columns that a name takes: one per character, a UTF-8 sequence being one character.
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

}  // namespace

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

void ListFile(Tallier& t, const FoundFile& file, FileCrcResult result) {
  const std::size_t columns = Columns(file.name);
  Put(t, file.name + std::string(columns < kNameColumns ? kNameColumns - columns : 0, ' '));
  if (result.large) result = LargeFileCrc(t.workers, file.path, t.options.segment_bytes);
  if (result.fatal.number != 0) {
    Fail(t, std::move(result.fatal));
    return;
  }
  if (result.file_error == 0) {
    Put(t, "  " + HexWord(result.crc));
    t.checksum_total += result.crc;
  } else {
    Put(t, FileErrorText(result.file_error, result.sys_errno));
  }
  EndLine(t);
}

void PrintTotal(Tallier& t) {
  PutLine(t, "-------------------------------");
  PutLine(t, "Checksum Total:    " + TotalField(t.checksum_total));
  PutLine(t, "* End of List *");
}

int RunTallier(const std::vector<std::string>& args, int out_fd, int err_fd,
               const Options& options) {
  Tallier t(options, out_fd);
  ReadDateAndDirectory(t);
  t.checksum_total = 0;
  if (!t.workers.TakeBuffers()) {
    Fail(t, {kErrorHeap, "taking the read buffers"});
  } else {
    PrintHeading(t);
    if (args.empty()) {
      PrintUsage(t);
    } else {
      PrintColumnHeads(t);
      // Every argument is a pattern; all of them make one list, in the order given.
      SearchCache cache;
      std::vector<FoundFile> found;
      for (const std::string& pattern : args) FindFiles(cache, pattern, found);
      std::vector<FileCrcResult> results(found.size());
      t.workers.Run(found.size(), [&](std::size_t i, uint8_t* buffer) {
        results[i] = FileCrc(found[i].path, buffer, kCrcBufferBytes, options.large_file_bytes);
      });
      for (std::size_t i = 0; i < found.size() && t.error.number == 0; ++i) {
        ListFile(t, found[i], std::move(results[i]));
      }
      if (t.error.number == 0) PrintTotal(t);
    }
  }
  FlushList(t);
  if (t.error.number == 0) return 0;
  WriteAll(err_fd,
           "Runtime error " + std::to_string(t.error.number) + " at " + t.error.place + "\n");
  return t.error.number;
}

}  // namespace tallier
