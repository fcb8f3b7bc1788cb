// How each DOS reads a name with wildcards into the 11 characters it compares with every entry's
// name, '?' matching any character there, a blank too. The two DOSes read '*' apart (seen on
// BW-DOS 1.30 and MyDOS 4.50, and as their sources do it): BW-DOS's '*' fills its part of the
// name (8 or 3) with '?' and what follows it in that part is dropped; MyDOS's '*' fills the
// name part and then goes on with the extension ("A*B.DAT" is "A*.B", "T**" is "T*.*"), a '*'
// in the extension ends the name, and a name of more than 8 characters runs on into the
// extension ("ABCDEFGHI?" is "ABCDEFGH.I?").
#include <string_view>

#include "dosfs/file_systems.h"

namespace varnok::dosfs {

namespace {

constexpr size_t kNameChars = 8;
constexpr size_t kNameAndExt = 11;

}  // namespace

namespace sparta {

// As BW-DOS's FGETNM: each part is filled up to its end; a character past it is dropped.
void Wildcards(std::string_view text, StoredName& mask) {
  mask.fill(' ');
  size_t at = 0;
  size_t end = kNameChars;  // the end of the part being read
  for (char c : text) {
    if (c == '.') {
      at = kNameChars;
      end = kNameAndExt;
    } else if (c == '*') {
      for (; at < end; ++at) mask[at] = '?';
    } else if (at < end) {
      mask[at++] = static_cast<uint8_t>(c);
    }
  }
}

}  // namespace sparta

namespace mydos {

// As MyDOS's GETNAM: one run over the 11 characters, the name part ending at 8.
void Wildcards(std::string_view text, StoredName& mask) {
  mask.fill(' ');
  size_t at = 0;
  for (char c : text) {
    if (c == '*') {
      // At least one '?'; in the name part up to its end, and then the extension follows.
      do {
        mask[at++] = '?';
      } while (at != kNameChars && at < kNameAndExt);
      if (at == kNameAndExt) return;
    } else if (c == '.') {
      // The rest of the part stays blank; in the extension a dot ends the name.
      if (at > kNameChars) return;
      at = kNameChars;
    } else {
      mask[at++] = static_cast<uint8_t>(c);
      if (at == kNameAndExt) return;
    }
  }
}

}  // namespace mydos

}  // namespace varnok::dosfs
