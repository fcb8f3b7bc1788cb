// TALLIER: lists every file matching the patterns of the command line with the CRC-16 of its
// contents in hexadecimal, then the checksum total, as CR LF text on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tallier/dir_search.h"
#include "tallier/file_crc.h"
#include "tallier/workers.h"

namespace tallier {

struct Options {
  unsigned threads;           // workers, the calling thread among them
  uint64_t large_file_bytes;  // files of this size and more are read by all workers together
  uint64_t segment_bytes;     // the share of one worker in such a file; a multiple of 32,768
  ReadAt read_at = pread;     // how the contents are read
};

// As many workers as the process has cores to run on (at most 16); files of 4 MiB and more in 1 MiB
// pieces.
Options DefaultOptions();

// At most `wanted`, and no more than the descriptors left under the process's limit allow: each
// worker holds one file open at a time, and one descriptor is kept for the calling thread. 0 when
// only that one is left: the calling thread does all the reading.
unsigned ThreadsForDescriptors(unsigned wanted);

// The name as the list shows it: every control character (below 0x20, and 0x7F) and every byte
// that is not part of valid UTF-8 becomes '?', so that one file is always one line.
std::string PrintableName(const std::string& name);

// The state of one run.
struct Tallier {
  Tallier(const Options& opts, int list_fd)
      : options(opts), out_fd(list_fd), workers(ThreadsForDescriptors(opts.threads)) {}

  Options options;
  int out_fd;                   // where the list goes
  std::string out;              // the list not yet written
  std::string current_dir;      // CurrentDir: the absolute path of the working directory
  std::string date_text;        // DateText: M/D/YYYY, the local date at the start
  uint32_t checksum_total = 0;  // ChecksumTotal
  RuntimeError error;           // the error that stopped the run; the list ends where it was
  Workers workers;
};

// What the command line asks for. As GNU tools take them, "--help" and "--version" anywhere
// before a "--" ask for the help or the version instead of a list (the first of them counts);
// "--" ends the options: every argument after it is a pattern, "--help" too. Every other
// argument is a pattern, whatever it looks like.
struct Arguments {
  enum class Asks { kList, kHelp, kVersion };
  Asks asks = Asks::kList;
  std::vector<std::string> patterns;  // in the order given
};
Arguments ParseArguments(const std::vector<std::string>& args);

// The texts of --help and --version, lines ended by LF.
std::string HelpText();
std::string VersionText();

// Runs the program on the arguments (the program name not among them), the list going to
// `out_fd` and the report of a run-time error to `err_fd`. Gives the exit status: 0, or the
// number of the run-time error that stopped the run.
int RunTallier(const std::vector<std::string>& args, int out_fd, int err_fd,
               const Options& options);

// The pieces of the run, in the order it calls them.
void ReadDateAndDirectory(Tallier& t);
void PrintHeading(Tallier& t);
void PrintUsage(Tallier& t);
void PrintColumnHeads(Tallier& t);
// One line: the name filled up to 24 columns, then the CRC field or the error text of the open
// (after at least one blank).
void ListFile(Tallier& t, const FoundFile& file, const FileCrcResult& result);
// Every file the patterns find, one line each in the order found, each line written as soon as it
// and all before it are done. The workers begin on the first files while later patterns are
// still searched.
void SearchAndListFiles(Tallier& t, const std::vector<std::string>& patterns);
void PrintTotal(Tallier& t);

// The list output: buffered, and a failed write stops the run with run-time error 101.
void Put(Tallier& t, const std::string& text);
void EndLine(Tallier& t);
void FlushList(Tallier& t);

}  // namespace tallier
