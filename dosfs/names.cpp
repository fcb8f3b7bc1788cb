#include "dosfs/names.h"

#include <algorithm>

namespace varnok::dosfs {

namespace {

constexpr size_t kNameChars = 8;
constexpr size_t kExtChars = 3;

bool Letter(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
// Both DOSes take '_'; MyDOS also '@' (its name scan takes '?'-'Z' and '_'-'z'), so the DOS 2
// disks it writes hold it too; BW-DOS ends a name at '@'. A name looked up may hold either.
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
  const bool at = kind != FsKind::kSpartaDos || lookup;
  const bool digit_first = kind == FsKind::kSpartaDos || lookup;
  const size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  std::string rule;
  if (text.empty()) {
    rule = "a name cannot be empty";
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
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    if (step.empty()) {
      error = "bad Atari path " + Quoted(path) + ": two '/' in a row";
      return false;
    }
    StoredName name;
    if (!ParseName(step, kind, use, name, error)) {
      if (step.size() != path.size()) error += " (in the path " + Quoted(path) + ")";
      return false;
    }
    steps.push_back(name);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

std::string PathText(const std::vector<StoredName>& steps) {
  if (steps.empty()) return "/";
  std::string text;
  for (const StoredName& s : steps) text += "/" + NameText(s);
  return text;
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
  if (steps.empty()) return "bad Atari path \"" + std::string(path) + "\": it names no file";
  return {};
}

}  // namespace varnok::dosfs
