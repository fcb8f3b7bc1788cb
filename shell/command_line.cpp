/*
 * Turns the program's arguments into a CommandLine, and that into open drives of an emulated BIOS.
 * ParseCommandLine stops at the first problem and leaves its text in `error`; the options meant
 * for a command are only collected, and the command's own parser reads them later. Each drive's
 * medium is named during parsing but opened only in SetUpDrives, so a parsed command line has
 * locked and created nothing yet. Problems travel as text, with an empty string for success.
 */
#include "shell/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>

#include "bios/drive_media.h"
#include "disk/program.h"
#include "shell/commands.h"

namespace varnok {

namespace {

struct DriveKindName {
  const char* name;
  uint8_t drive_type;  // BIOS drive type code
};
constexpr std::array<DriveKindName, 4> kDriveKinds = {{
    {"360k", 1},
    {"1.2m", 2},
    {"720k", 3},
    {"1.44m", 4},
}};

std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for a negative value, which a
  // plain char above 127 can be.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// LETTER=PATH[,KIND]
std::string ParseDrive(const std::string& value, DriveArg& drive_arg) {
  auto eq = value.find('=');
  // The '=' must be the second character. This one test refuses a missing '=' (npos), an empty
  // letter and a longer one, and it makes value[0] and substr(2) valid below: for "A=" the path is
  // simply empty.
  if (eq != 1) return "--drive wants LETTER=PATH[,KIND], not '" + value + "'";
  const std::optional<int16_t> drive = DriveOfLetter(value[0]);
  if (!drive) return "drive letter must be A or B, not '" + value.substr(0, 1) + "'";
  drive_arg.drive = static_cast<uint8_t>(*drive);
  drive_arg.path = value.substr(2);
  drive_arg.drive_type = 1;
  auto comma = drive_arg.path.rfind(',');
  // The last comma separates the kind, so a path that has a comma itself needs a kind after it:
  // "A=a,b.atr,720k" gives the path "a,b.atr", while "A=a,b.atr" is refused for the unknown kind
  // "b.atr".
  if (comma != std::string::npos) {
    std::string kind = Lower(drive_arg.path.substr(comma + 1));
    drive_arg.path.resize(comma);
    auto it = std::find_if(kDriveKinds.begin(), kDriveKinds.end(),
                           [&](const DriveKindName& k) { return kind == k.name; });
    if (it == kDriveKinds.end())
      return "unknown drive kind '" + kind + "' (360k, 1.2m, 720k, 1.44m)";
    drive_arg.drive_type = it->drive_type;
  }
  // Tested after the kind is cut off, so that "A=,720k" is refused as well as "A=".
  if (drive_arg.path.empty()) return "--drive " + value + ": no path";
  drive_arg.medium = disk::NameMedium(drive_arg.path);
  return {};
}

constexpr const char* kSynopsis =
    "usage: varnok [--drive LETTER=PATH[,KIND]]... [--help] [--version]\n"
    "       varnok [--drive LETTER=PATH[,KIND]]... [--use LETTER] [--quiet|--verbose] "
    "COMMAND ARGS...\n";

// The file a drive's path leads to, so that two drives of one file are told apart from one taken
// by another program: its inode, or for a file not there yet its folder's inode and its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // of a file not there yet
  // All three members count. A file that exists has an empty name, so it never equals one that is
  // still to be made.
  bool operator==(const FileIdentity&) const = default;
};

// stat follows symbolic links, and hard links share an inode, so every spelling of an existing
// file gives the same identity. Nothing is returned when the file or its folder cannot be
// examined; SetUpDrives then skips the comparison and leaves the problem to the opening.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return FileIdentity{st.st_dev, st.st_ino, {}};
  if (errno != ENOENT) return std::nullopt;
  const size_t slash = path.rfind('/');
  // The slash stays in the folder, so that "/new.imd" is looked up in "/" and not in an empty
  // path.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (stat(folder.c_str(), &st) != 0) return std::nullopt;
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name: "new.imd" becomes the
  // inode of "." with "new.imd".
  return FileIdentity{st.st_dev, st.st_ino, path.substr(slash + 1)};
}

}  // namespace

std::string UsageText() {
  return std::string(kSynopsis) +
         "  --drive LETTER=PATH[,KIND]  put a disk in drive A or B: an .atr or .xfd image file,\n"
         "                              or TYPE:PATH for other images and real drives\n"
         "                              (floppy:/dev/fd0, imd:disk.imd, ...).\n"
         "                              KIND is the drive: 360k (default), 1.2m, 720k, 1.44m.\n"
         "  --help                      show this text\n"
         "  --version                   show the version\n"
         "With no --drive, drive A: is a 360k drive holding drive-a.atr in the current "
         "directory.\n"
         "With no COMMAND the menu program runs.\n" +
         CommandsText();
}

std::string UsageHint(const std::string& command) {
  const std::string usage = CommandUsageLine(command);
  return (usage.empty() ? std::string(kSynopsis) : usage) +
         "Try 'varnok --help' for more information.\n";
}

std::string CommandNamedIn(const std::vector<std::string>& args) {
  auto it = std::find_if(args.begin(), args.end(), IsCommandName);
  return it == args.end() ? std::string() : *it;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--drive" || arg.rfind("--drive=", 0) == 0) {
      if (arg == "--drive") {
        if (i + 1 == args.size()) {
          cl.error = "--drive needs LETTER=PATH[,KIND]";
          return cl;
        }
        value = args[++i];
      } else {
        value = arg.substr(8);
      }
      DriveArg drive_arg;
      cl.error = ParseDrive(value, drive_arg);
      if (!cl.error.empty()) return cl;
      // Compared by drive number and not by the letter typed, so "A=x.atr" and "a=y.atr" clash.
      auto same = std::find_if(cl.drives.begin(), cl.drives.end(),
                               [&](const DriveArg& d) { return d.drive == drive_arg.drive; });
      if (same != cl.drives.end()) {
        cl.error = "drive " + DriveLetter(drive_arg.drive) + ": given twice";
        return cl;
      }
      cl.drives.push_back(drive_arg);
    } else if (arg == "--quiet" || arg == "--verbose") {
      cl.command_args.push_back(arg);
    } else if (arg == "--use" || arg.rfind("--use=", 0) == 0) {
      // The separate form is checked for a missing value first, because args[++i] below would read
      // past the end.
      if (arg == "--use" && i + 1 == args.size()) {
        cl.error = "--use needs a drive LETTER";
        return cl;
      }
      cl.command_args.push_back(arg);
      // Passed on in the form it was typed; ParseOptions checks the letter. For "--use b verify 5"
      // command_args becomes --use, b, 5.
      if (arg == "--use") cl.command_args.push_back(args[++i]);
    } else if (IsCommandName(arg)) {
      // The first command name ends the parsing here: everything after it belongs to the command,
      // even words that look like options of the program.
      cl.command = arg;
      cl.command_args.insert(cl.command_args.end(),
                             args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg.rfind("-", 0) == 0) {
      cl.error = "unknown option '" + arg + "'";
      return cl;
    } else {
      cl.error = "unknown command '" + arg + "'";
      return cl;
    }
  }
  // Only --use, --quiet and --verbose can have filled command_args without a command, so front()
  // is an option to name in the message.
  if (cl.command.empty() && !cl.command_args.empty()) {
    cl.error = cl.command_args.front() + " goes with a COMMAND";
    return cl;
  }
  if (cl.drives.empty()) {
    const std::string image = "drive-a.atr";
    cl.drives.push_back(DriveArg{0, image, 1, disk::NameMedium(image)});
  }
  return cl;
}

std::string SetUpDrives(const CommandLine& command_line, disk::EmulatedBios& bios) {
  std::vector<std::pair<const DriveArg*, FileIdentity>> files;
  for (const DriveArg& drive_arg : command_line.drives) {
    if (!drive_arg.medium) return disk::UnknownMediumProblem(drive_arg.path);
    // One file in two drives would be two disks that are one: each drive's lock would also
    // stop the other.
    if (const auto identity = IdentityOf(drive_arg.medium->file)) {
      for (const auto& [earlier, file] : files) {
        if (file == *identity) {
          return "drives " + DriveLetter(earlier->drive) + ": and " + DriveLetter(drive_arg.drive) +
                 ": name the same file (" + earlier->path + " and " + drive_arg.path +
                 "); give each drive a disk of its own";
        }
      }
      files.emplace_back(&drive_arg, *identity);
    }
    std::string problem;
    std::unique_ptr<disk::Medium> medium = disk::OpenMedium(*drive_arg.medium, {}, problem);
    // A problem with the second drive leaves the first one in the BIOS, so after an error the
    // caller should give the BIOS up.
    if (medium == nullptr) return problem;
    bios.AddDrive(drive_arg.drive, drive_arg.drive_type, std::move(medium));
  }
  return {};
}

std::vector<std::string> DriveImagePaths(const CommandLine& command_line) {
  std::vector<std::string> paths;
  for (const DriveArg& drive_arg : command_line.drives) {
    paths.push_back(drive_arg.medium ? drive_arg.medium->file : std::string());
  }
  return paths;
}

std::string DriveImagePath(const CommandLine& command_line, int16_t drive) {
  for (const DriveArg& drive_arg : command_line.drives) {
    if (drive_arg.drive == drive && drive_arg.medium) return drive_arg.medium->file;
  }
  return {};
}

}  // namespace varnok
