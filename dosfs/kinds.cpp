// The table of file-system kinds: a row each, in the order identification tries them. SpartaDOS
// comes first: a volume with its signature in sector 1 is SpartaDOS whatever sector 360 holds.
// The kinds of the MyDOS layout exclude each other by their VTOC (byte 0 and the total, which
// MyDOS sets by the geometry) and DOS 2.5's VTOC2, so their order does not matter.
#include <algorithm>

#include "dosfs/file_systems.h"

namespace varnok::dosfs {

namespace {

constexpr DosWord kSpartaWords[] = {
    {Dos::kSpartaDos, "sparta"}, {Dos::kBwDos, "bwdos"}, {Dos::kSpartaDosX, "spartax"}};
constexpr DosWord kMyDosWords[] = {{Dos::kMyDos, "mydos"}};
constexpr DosWord kDos2Words[] = {{Dos::kAtariDos2, "dos2"}};
constexpr DosWord kDos25Words[] = {{Dos::kAtariDos25, "dos25"}};

// A kind of the MyDOS layout: MyDOS's names and verbs (the verbs tell the two kinds apart where
// they differ).
constexpr FileSystemKind MyDosLayout(FsKind kind, const char* name, std::span<const DosWord> words,
                                     bool (*identify)(Session&, Identity&),
                                     bool (*blank_volume)(atari::DiskGeometry, Plan&,
                                                          std::string&)) {
  return {
      .kind = kind,
      .name = name,
      .separators = "/:>",
      .at_in_names = true,
      .digit_first = false,
      .up_step = false,
      .wildcards = mydos::Wildcards,
      .words = words,
      .identify = identify,
      .data_bytes = mydos::DataBytes,
      .check = mydos::Check,
      .list = mydos::List,
      .read = mydos::Read,
      .write = mydos::Write,
      .remove = mydos::Delete,
      .make_directory = mydos::MakeDirectory,
      .rename = mydos::Rename,
      .set_locked = mydos::SetLocked,
      .set_label = nullptr,
      .free_leaked = mydos::FreeLeaked,
      .blank_volume = blank_volume,
  };
}

// Separators: SpartaDOS takes '>' and, as SpartaDOS 3 and X do, the backslash (BW-DOS 1.30
// takes only '>'; ':' ends its names); MyDOS ':' and '>' ("D1:SUB:X.DAT", "D1:SUB>X.DAT"; a
// backslash ends its names), and so Atari DOS 2.0S, 2.0D and 2.5, whose disks MyDOS writes. Names:
// BW-DOS ends a name at '@'; MyDOS takes it (its name scan takes '?'-'Z' and '_'-'z'), but no digit
// first (error 165).
constexpr FileSystemKind kKinds[] = {
    {
        .kind = FsKind::kSpartaDos,
        .name = "SpartaDOS",
        .separators = "/>\\",
        .at_in_names = false,
        .digit_first = true,
        .up_step = true,
        .wildcards = sparta::Wildcards,
        .words = kSpartaWords,
        .identify = sparta::Identify,
        .data_bytes = sparta::DataBytes,
        .check = sparta::Check,
        .list = sparta::List,
        .read = sparta::Read,
        .write = sparta::Write,
        .remove = sparta::Delete,
        .make_directory = sparta::MakeDirectory,
        .rename = sparta::Rename,
        .set_locked = sparta::SetLocked,
        .set_label = sparta::SetLabel,
        .free_leaked = sparta::FreeLeaked,
        .blank_volume = sparta::BlankVolume,
    },
    MyDosLayout(FsKind::kMyDos, "MyDOS", kMyDosWords, mydos::IdentifyMyDos, mydos::BlankVolume),
    MyDosLayout(FsKind::kAtariDos2, "Atari DOS 2", kDos2Words, mydos::IdentifyDos2,
                mydos::BlankDos2Volume),
    MyDosLayout(FsKind::kAtariDos25, "Atari DOS 2.5", kDos25Words, mydos::IdentifyDos25,
                mydos::BlankDos25Volume),
};

}  // namespace

std::span<const FileSystemKind> FileSystemKinds() { return kKinds; }

const FileSystemKind* KindOf(FsKind kind) {
  const auto* row = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [kind](const FileSystemKind& k) { return k.kind == kind; });
  return row == std::end(kKinds) ? nullptr : row;
}

std::string KindWord(const Identity& volume) {
  if (const FileSystemKind* row = KindOf(volume.kind)) {
    for (const DosWord& w : row->words) {
      if (w.dos == volume.dos) return w.word;
    }
  }
  return "unknown";
}

}  // namespace varnok::dosfs
