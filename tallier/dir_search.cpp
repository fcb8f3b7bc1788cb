#include "tallier/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>

#include "tallier/pattern.h"

namespace tallier {
namespace {

DirectoryListing ReadDirectory(const std::string& directory) {
  DirectoryListing listing;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return listing;
  listing.read = true;
  while (const dirent* e = readdir(dir)) listing.entries.push_back({e->d_name, e->d_type});
  closedir(dir);
  return listing;
}

// Only a directory can have the attribute byte 0x10, so an entry the directory itself calls
// something else needs no look at its inode.
bool IsPlainDirectory(const DirectoryListing::Entry& entry, const std::string& path) {
  if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
  // Known without a look, which a directory that cannot be searched would refuse.
  if (entry.name == "." || entry.name == "..") return true;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;  // a dangling link: listed, and its open fails
  return AttributeByte(S_ISDIR(st.st_mode), st.st_mode, entry.name) == kAttrDirectory;
}

std::size_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

void IndexExactNames(DirectoryListing& listing) {
  std::size_t slots = 16;
  while (slots < 2 * listing.entries.size()) slots *= 2;
  listing.by_exact_name.assign(slots, 0);
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    std::size_t at = NameHash(listing.entries[i].name) & (slots - 1);
    while (listing.by_exact_name[at] != 0) at = (at + 1) & (slots - 1);
    listing.by_exact_name[at] = static_cast<uint32_t>(i + 1);
  }
}

// The entry spelt exactly `name`, or -1.
long FindExactName(const DirectoryListing& listing, std::string_view name) {
  const std::size_t mask = listing.by_exact_name.size() - 1;
  for (std::size_t at = NameHash(name) & mask; listing.by_exact_name[at] != 0;
       at = (at + 1) & mask) {
    const std::size_t i = listing.by_exact_name[at] - 1;
    if (listing.entries[i].name == name) return static_cast<long>(i);
  }
  return -1;
}

bool ReadableAndSpeltExactly(const std::string& directory) {
  const int fd = open(directory.empty() ? "." : directory.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool exact = false;
  struct statfs fs;
  if (fstatfs(fd, &fs) == 0) {
    switch (fs.f_type) {
      case BTRFS_SUPER_MAGIC:
        exact = true;
        break;
      // These fold case in the folders that carry the flag.
      case EXT4_SUPER_MAGIC:
      case F2FS_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case OVERLAYFS_SUPER_MAGIC: {
        int flags = 0;
        exact = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) == 0;
        break;
      }
      default:  // FAT, NTFS, SMB, XFS made case-insensitive, and whatever is not known
        break;
    }
  }
  close(fd);
  return exact;
}

}  // namespace

uint8_t AttributeByte(bool is_directory, mode_t mode, std::string_view name) {
  // The entries for the directory itself and its parent are plain directories, as DOS gives
  // them, whatever the permissions: a read-only directory would otherwise list both.
  if (name == "." || name == "..") return kAttrDirectory;
  uint8_t attr = 0;
  if (is_directory) attr |= kAttrDirectory;
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= kAttrReadOnly;
  if (name.size() > 1 && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

void FindFiles(SearchCache& cache, std::string_view pattern, std::vector<FoundFile>& found) {
  const Pattern split = SplitPattern(pattern);
  if (pattern.size() >= PATH_MAX) {
    // No path the system takes: its name alone, whose open then fails as a path not found.
    found.push_back({split.name, std::string(pattern), DT_UNKNOWN});
    return;
  }
  auto [it, is_new] = cache.directories.try_emplace(split.directory);
  DirectoryListing& listing = it->second;
  if (is_new) listing = ReadDirectory(split.directory);

  auto take_entry = [&](const DirectoryListing::Entry& entry) {
    std::string path = split.directory + entry.name;
    if (!IsPlainDirectory(entry, path)) found.push_back({entry.name, std::move(path), entry.type});
  };
  auto take = [&](std::size_t i) { take_entry(listing.entries[i]); };

  if (!listing.read) {
    // A directory that may be searched but not read (mode 711): a plain name that is there is
    // found by its own spelling, as an open of it would find it.
    struct stat st;
    if (!HasWildcards(split.name) && !split.name.empty() &&
        lstat((split.directory + split.name).c_str(), &st) == 0) {
      take_entry({split.name, DT_UNKNOWN});
    }
    return;
  }

  if (HasWildcards(split.name)) {
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      if (MatchName(split.name, listing.entries[i].name)) take(i);
    }
    return;
  }
  // A plain name, as the shell hands over when it has expanded a pattern itself: found by look-up
  // so that thousands of them do not each walk the whole directory.
  if (listing.by_exact_name.empty()) IndexExactNames(listing);
  if (const long exact = FindExactName(listing, split.name); exact >= 0) {
    return take(static_cast<std::size_t>(exact));
  }
  if (!listing.folded_indexed) {
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      listing.by_folded_name[FoldCase(listing.entries[i].name)].push_back(i);
    }
    listing.folded_indexed = true;
  }
  const auto hit = listing.by_folded_name.find(FoldCase(split.name));
  if (hit == listing.by_folded_name.end()) return;
  for (std::size_t i : hit->second) take(i);
}

bool OpensOnlyAsSpelt(SearchCache& cache, const std::string& directory) {
  auto [it, is_new] = cache.opens_only_as_spelt.try_emplace(directory);
  if (is_new) it->second = ReadableAndSpeltExactly(directory);
  return it->second;
}

}  // namespace tallier
