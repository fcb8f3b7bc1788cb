// The file search: every entry of a directory that matches a pattern, in the order the
// directory gives them (as readdir returns them), without the plain directories.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallier {

// DOS attribute bits as this system gives them to an entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;   // no write permission bit at all
inline constexpr uint8_t kAttrHidden = 0x02;     // the name begins with a dot ("." and ".." aside)
inline constexpr uint8_t kAttrDirectory = 0x10;  // a directory, or a link to one

// "." and ".." are always exactly kAttrDirectory.
uint8_t AttributeByte(bool is_directory, mode_t mode, std::string_view name);

// An entry the list shows.
struct FoundFile {
  std::string name;    // as the directory gives it, without a path
  std::string path;    // the directory part of the pattern and the name: where to open it
  unsigned char type;  // d_type, as the directory gives it
};

// One directory, read once for every pattern that names it.
struct DirectoryListing {
  struct Entry {
    std::string name;
    unsigned char type;  // d_type
  };
  std::vector<Entry> entries;  // in readdir order; empty when the directory cannot be read
  bool read = false;           // whether it could be read
  // Entry numbers plus one by exact name, in open addressing (0: a free slot), built when a
  // pattern without wildcards first needs it: the shell hands over thousands of plain names.
  std::vector<uint32_t> by_exact_name;
  // Entry numbers by case-folded name, built when a plain name is first spelt by no entry.
  std::unordered_map<std::string, std::vector<std::size_t>> by_folded_name;
  bool folded_indexed = false;
};

struct SearchCache {
  std::map<std::string, DirectoryListing> directories;  // by the directory part as typed
  std::map<std::string, bool> opens_only_as_spelt;      // by the directory part as typed
};

// Appends what `pattern` finds to `found`: each matching entry whose attribute byte is not
// exactly kAttrDirectory. A directory that does not exist finds nothing, and so does one that
// cannot be read, but for a name without wildcards that is there (a directory of mode 711).
// A name without wildcards that a directory entry spells exactly finds that entry alone, as the
// shell hands them over when it has expanded a pattern itself (A.TXT and a.txt are two files);
// one that no entry spells exactly finds the entries it matches without regard to case.
// A pattern of PATH_MAX bytes or more, which no system call takes, finds its name part alone,
// whose open fails as a path not found.
void FindFiles(SearchCache& cache, std::string_view pattern, std::vector<FoundFile>& found);

// Whether a name in `directory` opens only under its own spelling, so that a plain name may be
// opened as given before the directory is read: the directory can be read (else it finds
// nothing), and its file system is one known to tell every byte of a name apart, with no
// case-insensitive folder. Looked at once per directory.
bool OpensOnlyAsSpelt(SearchCache& cache, const std::string& directory);

}  // namespace tallier
