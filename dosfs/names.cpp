#include "dosfs/names.h"

#include <algorithm>

#include "dosfs/file_systems.h"

namespace varnok::dosfs {

namespace {

constexpr size_t kNameChars = 8;
constexpr size_t kExtChars = 3;

bool Letter(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
// Every DOS takes '_'; some also '@' (FileSystemKind::at_in_names). A name looked up may hold
// either.
bool NameChar(char c, bool at) { return Letter(c) || Digit(c) || c == '_' || (at && c == '@'); }

constexpr char kEntryMark = '#';
constexpr size_t kEntryDigits = 4;  // a SpartaDOS directory holds up to 2849 records

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Why `c` cannot stand in a name, for the message.
std::string CharRule(char c, bool at) {
  const std::string allowed = at ? "A-Z, 0-9, _ and @" : "A-Z, 0-9 and _";
  if (c >= 'a' && c <= 'z') {
    return std::string("'") + c + "' is lower case; Atari names are upper case (" + allowed + ")";
  }
  if (c == '*' || c == '?') return std::string("'") + c + "' is a wildcard; give the name itself";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
    return "a character outside " + allowed + " is not taken";
  }
  return std::string("'") + c + "' cannot be in a name (" + allowed + ")";
}

// "#N": an entry by its number, for a name that cannot be typed.
bool EntryNumberText(std::string_view text) {
  return text.size() > 1 && text.size() <= 1 + kEntryDigits && text[0] == kEntryMark &&
         std::all_of(text.begin() + 1, text.end(), Digit);
}

// The characters a path takes between directories on a volume of `kind`: '/' on every one, and
// what its DOS takes (FileSystemKind::separators); with no kind, those of every DOS. No DOS has
// one of them in a name.
constexpr std::string_view kAllSeparators = "/:>\\";
std::string_view Separators(FsKind kind) {
  const FileSystemKind* row = KindOf(kind);
  return row == nullptr ? kAllSeparators : row->separators;
}

const char* DosName(FsKind kind) {
  const FileSystemKind* row = KindOf(kind);
  return row == nullptr ? "this volume" : row->name;
}

// The name rules of `kind` for a new name; with no kind, '@' is taken and a digit first is not.
bool AtInNames(FsKind kind) {
  const FileSystemKind* row = KindOf(kind);
  return row == nullptr || row->at_in_names;
}
bool DigitFirst(FsKind kind) {
  const FileSystemKind* row = KindOf(kind);
  return row != nullptr && row->digit_first;
}
bool UpStep(FsKind kind) {
  const FileSystemKind* row = KindOf(kind);
  return row != nullptr && row->up_step;
}

// The first kind, in the table's order, whose paths take the separator `c`.
const char* DosOfSeparator(char c) {
  for (const FileSystemKind& k : FileSystemKinds()) {
    if (k.separators.find(c) != std::string_view::npos) return k.name;
  }
  return "this volume";
}

// Why a separator of another DOS stands in a path for `kind`.
std::string ForeignSeparator(char c, FsKind kind) {
  const std::string_view ours = Separators(kind);
  std::string these;
  for (size_t i = 0; i < ours.size(); ++i) {
    these += std::string(i == 0 ? "" : i + 1 == ours.size() ? " or " : ", ") + "'" + ours[i] + "'";
  }
  return std::string("'") + c + "' separates directories on " + DosOfSeparator(c) + ", not on " +
         DosName(kind) + " (here " + these + ")";
}

// On a field of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
// empty. Blanks before the last other character stay.
std::string Trimmed(const uint8_t* field, size_t size) {
  std::string text(field, field + size);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

bool ParseName(std::string_view text, FsKind kind, NameUse use, StoredName& out,
               std::string& error) {
  // As the DOSes take names typed to them: SpartaDOS (BW-DOS) letters, digits and '_' in any
  // place; MyDOS 4.50 also '@', but not a digit first (error 165); Atari DOS 2 as MyDOS, which
  // writes its disks.
  const bool lookup = use == NameUse::kLookUp;
  if (lookup && EntryNumberText(text)) {
    out.fill(' ');
    std::copy(text.begin(), text.end(), out.begin());
    return true;
  }
  const bool at = AtInNames(kind) || lookup;
  const bool digit_first = DigitFirst(kind) || lookup;
  const size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  std::string rule;
  if (text.empty()) {
    rule = "a name cannot be empty";
  } else if (text == "." || text == ".." || (text == "<" && UpStep(kind))) {
    // A path always goes down from the main directory: there is no current one to be in
    // ("<" is SpartaDOS's way up).
    rule = std::string(text == "." ? "this directory" : "the directory above") +
           " is not taken: an Atari path goes from the main directory down";
  } else if (ext.find('.') != std::string_view::npos) {
    rule = "a name has at most one dot";
  } else if (base.empty()) {
    rule = "there is no name before the dot";
  } else if (dot != std::string_view::npos && ext.empty()) {
    rule = "a dot must be followed by an extension of 1-3 characters";
  } else {
    for (char c : text) {
      if (c != '.' && !NameChar(c, at)) {
        rule = CharRule(c, at);
        break;
      }
    }
  }
  if (rule.empty() && base.size() > kNameChars) {
    rule = "the name before the dot has " + std::to_string(base.size()) + " characters; at most 8";
  } else if (rule.empty() && ext.size() > kExtChars) {
    rule = "the extension has " + std::to_string(ext.size()) + " characters; at most 3";
  } else if (rule.empty() && !digit_first && Digit(base[0])) {
    rule = "a name starts with a letter (A-Z), '_' or '@'";
  }
  if (!rule.empty()) {
    error = "bad Atari name " + Quoted(text) + ": " + rule;
    return false;
  }
  out.fill(' ');
  std::copy(base.begin(), base.end(), out.begin());
  std::copy(ext.begin(), ext.end(), out.begin() + kNameChars);
  return true;
}

std::string NameText(const uint8_t* field) {
  std::string text = Trimmed(field, kNameChars);
  const std::string ext = Trimmed(field + kNameChars, kExtChars);
  if (!ext.empty()) text += "." + ext;
  return text;
}

std::string NameText(const StoredName& name) { return NameText(name.data()); }

bool SoundStoredName(const uint8_t* field) {
  // Name characters, then blanks, must use up the whole field: "AB C" fails, as the scan for
  // blanks stops at the C.
  auto part = [](const uint8_t* f, size_t size, size_t& length) {
    size_t i = 0;
    while (i < size && NameChar(static_cast<char>(f[i]), true)) ++i;
    length = i;
    while (i < size && f[i] == ' ') ++i;
    return i == size;
  };
  size_t name_length = 0, ext_length = 0;
  return part(field, kNameChars, name_length) && part(field + kNameChars, kExtChars, ext_length) &&
         name_length > 0;
}

std::string OddNameNote(const StoredName& name, int number) {
  if (SoundStoredName(name.data())) return {};
  const std::string how = " (dir shows it as " + std::string(1, kEntryMark) +
                          std::to_string(number) + ", the name get and del take)";
  if (std::all_of(name.begin(), name.end(), [](uint8_t b) { return b == ' '; })) {
    return " has a blank name" + how;
  }
  return " has the name " + Quoted(std::string(name.begin(), name.end())) +
         ", which no DOS takes typed" + how;
}

int EntryNumber(const StoredName& step) {
  const std::string text = NameText(step);
  return EntryNumberText(text) ? std::stoi(text.substr(1)) : -1;
}

bool Names(const StoredName& step, const StoredName& stored, int slot) {
  const int number = EntryNumber(step);
  return number >= 0 ? number == slot : step == stored;
}

bool ParsePath(std::string_view path, FsKind kind, NameUse use, std::vector<StoredName>& steps,
               std::string& error) {
  steps.clear();
  const std::string_view separators = Separators(kind);
  for (size_t at = path.find_first_of(kAllSeparators); at != std::string_view::npos;
       at = path.find_first_of(kAllSeparators, at + 1)) {
    if (separators.find(path[at]) == std::string_view::npos) {
      error = "bad Atari path " + Quoted(path) + ": " + ForeignSeparator(path[at], kind);
      return false;
    }
  }
  // A separator first is the main directory, where every path starts; one last, the directory.
  std::string_view rest = path;
  if (!rest.empty() && separators.find(rest.front()) != std::string_view::npos) {
    rest.remove_prefix(1);
  }
  if (!rest.empty() && separators.find(rest.back()) != std::string_view::npos) {
    rest.remove_suffix(1);
  }
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(separators);
    const std::string_view step = rest.substr(0, end);
    if (step.empty()) {
      const size_t at = static_cast<size_t>(rest.data() - path.data());
      const std::string pair = std::string(path.substr(at - 1, 2));
      error = "bad Atari path " + Quoted(path) + ": " +
              (pair[0] == pair[1] ? "two '" + pair.substr(1) + "' in a row"
                                  : "two separators in a row ('" + pair + "')");
      return false;
    }
    StoredName name;
    if (!ParseName(step, kind, use, name, error)) {
      if (step.size() != path.size()) error += " (in the path " + Quoted(path) + ")";
      return false;
    }
    steps.push_back(name);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

std::string PathText(const std::vector<StoredName>& steps) {
  if (steps.empty()) return "/";
  std::string text;
  for (const StoredName& s : steps) text += "/" + NameText(s);
  return text;
}

bool HasWildcards(std::string_view path) {
  const size_t last = path.find_last_of(kAllSeparators);
  const std::string_view step = last == std::string_view::npos ? path : path.substr(last + 1);
  return step.find_first_of("*?") != std::string_view::npos;
}

bool ParsePattern(std::string_view text, FsKind kind, StoredName& mask, std::string& error) {
  std::string rule;
  const size_t dot = text.find('.');
  if (text.empty()) {
    rule = "a name cannot be empty";
  } else if (dot != std::string_view::npos && text.find('.', dot + 1) != std::string_view::npos) {
    rule = "a name has at most one dot";
  } else if (dot == 0) {
    rule = "there is no name before the dot";
  } else {
    for (char c : text) {
      if (c != '.' && c != '*' && c != '?' && !NameChar(c, true)) {
        rule = CharRule(c, true);
        break;
      }
    }
  }
  if (!rule.empty()) {
    error = "bad Atari pattern " + Quoted(text) + ": " + rule;
    return false;
  }
  const FileSystemKind* row = KindOf(kind);
  (row != nullptr ? row->wildcards : KindOf(FsKind::kMyDos)->wildcards)(text, mask);
  return true;
}

bool MaskSelects(const StoredName& mask, const StoredName& name) {
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '?' && mask[i] != name[i]) return false;
  }
  return true;
}

StoredName StoredOf(std::string_view name) {
  StoredName stored;
  stored.fill(' ');
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, std::min(dot, kNameChars));
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1, kExtChars);
  std::copy(base.begin(), base.end(), stored.begin());
  std::copy(ext.begin(), ext.end(), stored.begin() + kNameChars);
  return stored;
}

std::string ShownName(const Entry& entry) {
  StoredName stored;
  std::string error;
  const bool typed = ParseName(entry.name, FsKind::kMyDos, NameUse::kLookUp, stored, error) &&
                     EntryNumber(stored) < 0;
  return typed ? entry.name : kEntryMark + std::to_string(entry.slot);
}

std::string NameRule(std::string_view name, FsKind kind) {
  StoredName stored;
  std::string error;
  return ParseName(name, kind, NameUse::kNew, stored, error) ? std::string() : error;
}

std::string PathRule(std::string_view path, FsKind kind) {
  std::vector<StoredName> steps;
  std::string error;
  if (!ParsePath(path, kind, NameUse::kNew, steps, error)) return error;
  // "/" parses well but leads to the main directory, so it is refused where a file is to be named.
  if (steps.empty()) return "bad Atari path \"" + std::string(path) + "\": it names no file";
  return {};
}

int PathDrive(std::string_view path, std::string_view& rest) {
  rest = path;
  if (path.size() >= 2 && path[0] == 'D' && path[1] == ':') {
    rest.remove_prefix(2);
    return 0;
  }
  if (path.size() >= 3 && path[0] == 'D' && path[1] >= '1' && path[1] <= '9' && path[2] == ':') {
    rest.remove_prefix(3);
    return path[1] - '0';
  }
  return -1;
}

bool EndsInSeparator(std::string_view path) {
  return !path.empty() && kAllSeparators.find(path.back()) != std::string_view::npos;
}

namespace {

// What of `text` a name on `kind` can hold: upper case, every other character dropped, at most
// `most` of them.
std::string Kept(std::string_view text, FsKind kind, size_t most) {
  std::string kept;
  for (char c : text) {
    const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (kept.size() < most && NameChar(upper, AtInNames(kind))) kept += upper;
  }
  return kept;
}

}  // namespace

bool ShortenedName(std::string_view pc_name, FsKind kind, const std::vector<std::string>& taken,
                   std::string& out, std::string& error) {
  // The extension is what follows the last dot; a dot first (".profile") starts no extension.
  const size_t dot = pc_name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  std::string base =
      Kept(pc_name.substr(0, has_ext ? dot : pc_name.size()), kind, std::string::npos);
  const std::string ext = has_ext ? Kept(pc_name.substr(dot + 1), kind, kExtChars) : "";
  // MyDOS and DOS 2 start a name with no digit.
  if (!DigitFirst(kind)) base.erase(0, base.find_first_not_of("0123456789"));
  if (base.empty()) {
    error = "no Atari name is left of " + Quoted(pc_name) + " once what " + DosName(kind) +
            " refuses is dropped";
    return false;
  }
  const auto named = [&](const std::string& b) { return ext.empty() ? b : b + "." + ext; };
  const auto is_taken = [&](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  out = named(base.substr(0, kNameChars));
  // A clash: the name's end gives way to the lowest number that makes it new. Of the
  // taken.size() + 1 numbers from 1 one is always free.
  for (size_t n = 1; is_taken(out); ++n) {
    const std::string digits = std::to_string(n);
    out = named(base.substr(0, kNameChars - digits.size()) + digits);
  }
  return true;
}

}  // namespace varnok::dosfs
