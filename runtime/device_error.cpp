/*
 * Turns a failed file operation into two pieces: a packed number built from errno, the kind of
 * access and the device type, and a short name for the device concerned. The number needs only its
 * arguments. The name comes from the path itself when that is a device node, and otherwise from
 * matching its parent directory against the kernel's mount table.
 */
#include "runtime/device_error.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rt {

namespace {

std::string BaseOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Decodes mountinfo's octal escapes ("\040" for a blank).
std::string Unescape(std::string_view field) {
  // Runs only on fields already split at blanks, since a decoded blank would split them again.
  // "\040" gives 0*64 + 4*8 + 0 = 32.
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Whether directory `dir` lies at or below mount point `mount`.
bool Contains(std::string_view mount, std::string_view dir) {
  if (mount == "/") return true;
  // The character after the prefix must be a slash, so "/mnt/a" does not contain "/mnt/ab".
  return dir.substr(0, mount.size()) == mount &&
         (dir.size() == mount.size() || dir[mount.size()] == '/');
}

}  // namespace

// Trailing slashes are dropped first: "a/b/" gives "a", "/x" gives "/", and a bare "x" gives "".
std::string ParentOf(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(name.substr(0, slash));
}

bool IsCharacterDevice(std::string_view name) {
  struct stat st;
  return stat(std::string(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

int32_t CriticalErrorCode(int err, FileAccess access, bool character_device) {
  int32_t code;
  switch (err) {
    case EROFS:
      code = 0x00;
      break;
    case ENXIO:
    case ENODEV:
      code = 0x01;
      break;
    case ENOMEDIUM:
      code = 0x02;
      break;
    case EIO:
      code = access == FileAccess::kWrite || access == FileAccess::kCreate ? 0x0A
             : access == FileAccess::kRead                                 ? 0x0B
                                                                           : 0x0C;
      break;
    default:
      // Any other errno has no such code; -1 cannot collide with a packed result, which is never
      // negative.
      return -1;
  }
  int32_t info = 0;
  if (access == FileAccess::kWrite || access == FileAccess::kCreate) info |= 0x01;
  if (access == FileAccess::kRead || access == FileAccess::kWrite) info |= 0x03 << 1;
  if (access == FileAccess::kCreate) info |= 0x02 << 1;
  if (character_device) info |= 0x80;
  // The code fills the low byte and the flags the next one: EIO while writing to a non-character
  // device gives 0x0A and 0x07, so 0x070A.
  return code | info << 8;
}

std::string DeviceNameFromMountInfo(std::string_view mountinfo, unsigned major, unsigned minor,
                                    std::string_view absolute_dir) {
  const std::string wanted = std::to_string(major) + ":" + std::to_string(minor);
  std::string by_device_source, by_device_mount, by_path_source, by_path_mount;
  std::istringstream lines{std::string(mountinfo)};
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options [optional fields...] - type source ...
    std::istringstream fields(line);
    std::string id, parent, device, root, mount, field;
    if (!(fields >> id >> parent >> device >> root >> mount)) continue;
    std::string type, source;
    // The number of optional fields varies, so only the lone "-" tells where the type begins.
    while (fields >> field && field != "-") {
    }
    if (!(fields >> type >> source)) continue;
    mount = Unescape(mount);
    source = Unescape(source);
    if (device == wanted) {
      by_device_source = source;
      by_device_mount = mount;
    }
    // The longest mount point wins, and on a tie the later line, as a later mount covers an
    // earlier one.
    if (Contains(mount, absolute_dir) && mount.size() >= by_path_mount.size()) {
      by_path_source = source;
      by_path_mount = mount;
    }
  }
  // A device number match takes precedence; the path match serves file systems such as btrfs,
  // whose st_dev may not appear in mountinfo.
  std::string source = by_device_mount.empty() ? by_path_source : by_device_source;
  std::string mount = by_device_mount.empty() ? by_path_mount : by_device_mount;
  // At most 8 characters are kept: "/dev/nvme0n1p2" becomes "nvme0n1p". A mount point is returned
  // uncut.
  if (source.rfind("/dev/", 0) == 0) return BaseOf(source).substr(0, 8);
  return mount;
}

std::string DeviceStringFor(std::string_view name) {
  std::string path(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    return BaseOf(path).substr(0, 8);
  }
  // The parent is examined because the file itself may not exist.
  const std::string parent = ParentOf(path);
  const char* dir = parent.empty() ? "." : parent.c_str();
  char resolved[PATH_MAX];
  if (stat(dir, &st) != 0 || realpath(dir, resolved) == nullptr) return {};
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return DeviceNameFromMountInfo(text.str(), major(st.st_dev), minor(st.st_dev), resolved);
}

}  // namespace rt
