// Atari file names as the directories of both DOSes store them: 8 characters of name and 3 of
// extension, blank padded; and paths of such names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dosfs.h"

namespace varnok::dosfs {

// The 11 bytes of a directory entry's name field: name, then extension, blanks after each.
using StoredName = std::array<uint8_t, 11>;

// How strictly a name is taken: a new entry follows the DOS's rules; a name looked up may be
// any name one of the DOSes can have stored (a digit first, '@'), or "#N", the entry numbered N
// in its directory (Entry::slot), for a name that cannot be typed.
enum class NameUse { kNew, kLookUp };

// "NAME.EXT" into the stored form; false with `error` saying which rule it breaks.
bool ParseName(std::string_view text, FsKind kind, NameUse use, StoredName& out,
               std::string& error);
// The stored form as "NAME.EXT" ("NAME" when the extension is blank).
std::string NameText(const uint8_t* field);
std::string NameText(const StoredName& name);
// Whether a stored name field is one a DOS can have written: letters, digits, '_' or '@', blanks
// only after them, the name part not empty.
bool SoundStoredName(const uint8_t* field);
// Empty for a sound stored name (SoundStoredName); else the rest of check's note on entry
// `number`: " has a blank name (dir shows it as #3, ...)". Such a name is harmless: the DOS
// lists it and can delete it, and get and del name the entry "#N".
std::string OddNameNote(const StoredName& name, int number);
// N when a looked-up step is "#N", else -1.
int EntryNumber(const StoredName& step);
// Whether a looked-up step names the entry `stored` of number `slot`.
bool Names(const StoredName& step, const StoredName& stored, int slot);

// "SUB/FILE.EXT", "/SUB/", "" into its steps; false with `error` saying what is wrong.
bool ParsePath(std::string_view path, FsKind kind, NameUse use, std::vector<StoredName>& steps,
               std::string& error);
// "/" or "/SUB/DEEP".
std::string PathText(const std::vector<StoredName>& steps);

// A pattern, the last step of a path holding '*' or '?' (HasWildcards), into the mask its DOS
// compares every entry's name with (FileSystemKind::wildcards); false with `error` for a
// character no name holds or a second dot. It may run past 8 and 3 characters: the DOS drops
// what does not fit, or runs on into the extension, as it does when it reads one typed.
bool ParsePattern(std::string_view text, FsKind kind, StoredName& mask, std::string& error);
// Whether the mask selects the stored name: each of the 11 characters is the same or '?'.
bool MaskSelects(const StoredName& mask, const StoredName& name);
// "NAME.EXT" (as Entry::name holds it) back into the stored form, blank padded.
StoredName StoredOf(std::string_view name);

}  // namespace varnok::dosfs
