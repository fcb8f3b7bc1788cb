/*
 * Turns typed Atari names and paths into the blank-padded 11-byte fields a directory holds, and
 * such fields back into text. A path goes through ParsePath, which cuts it at '/' and hands each
 * step to ParseName; NameRule and PathRule run the same two parsers under the strict rules for new
 * entries and keep just the message. Input is not altered to fit: lower case is not folded and a
 * long name is not cut, both are refused. The functions share no state, so they may be called in
 * any order.
 */
#include "dosfs/names.h"

#include <algorithm>

namespace varnok::dosfs {

namespace {

constexpr size_t kNameChars = 8;
constexpr size_t kExtChars = 3;

bool Letter(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
// SpartaDOS takes '_' in names; a name looked up may hold one on either DOS.
bool NameChar(char c, bool underscore) { return Letter(c) || Digit(c) || (underscore && c == '_'); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Why `c` cannot stand in a name, for the message.
std::string CharRule(char c, bool underscore) {
  const std::string allowed = underscore ? "A-Z, 0-9 and _" : "A-Z and 0-9";
  if (c >= 'a' && c <= 'z') {
    return std::string("'") + c + "' is lower case; Atari names are upper case (" + allowed + ")";
  }
  if (c == '*' || c == '?') return std::string("'") + c + "' is a wildcard; give the name itself";
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
    return "a character outside " + allowed + " is not taken";
  }
  return std::string("'") + c + "' cannot be in a name (" + allowed + ")";
}

// On a field of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
// empty. Blanks before the last other character stay.
std::string Trimmed(const uint8_t* field, size_t size) {
  std::string text(field, field + size);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

// The tests go from the shape of the text to its characters, then the lengths and the first
// character; the first rule broken is the one reported. `out` is written after all of them have
// passed, so a refused name leaves it as it was.
bool ParseName(std::string_view text, FsKind kind, NameUse use, StoredName& out,
               std::string& error) {
  // As the DOSes take names typed to them: SpartaDOS (BW-DOS) letters, digits and '_' in any
  // place; MyDOS 4.50 the same, but not a digit first; Atari DOS 2 no '_'.
  const bool lookup = use == NameUse::kLookUp;
  // With kLookUp "1_A" passes for every kind. As a new name MyDOS refuses it for the digit in
  // front, Atari DOS 2 for the '_'.
  const bool underscore = kind != FsKind::kAtariDos2 || lookup;
  const bool digit_first = kind == FsKind::kSpartaDos || lookup;
  const size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  // Without a dot, npos + 1 would wrap to 0 and make the whole text its own extension, hence the
  // separate case.
  const std::string_view ext = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  std::string rule;
  // Tested first because an empty text has an empty base too and would get the message about the
  // dot.
  if (text.empty()) {
    rule = "a name cannot be empty";
  } else if (ext.find('.') != std::string_view::npos) {
    rule = "a name has at most one dot";
  } else if (base.empty()) {
    rule = "there is no name before the dot";
  } else if (dot != std::string_view::npos && ext.empty()) {
    rule = "a dot must be followed by an extension of 1-3 characters";
  } else {
    // At most one dot is left by now, so skipping '.' here lets one pass cover both parts.
    for (char c : text) {
      if (c != '.' && !NameChar(c, underscore)) {
        rule = CharRule(c, underscore);
        break;
      }
    }
  }
  // `rule` still empty means the base is not, so base[0] below exists.
  if (rule.empty() && base.size() > kNameChars) {
    rule = "the name before the dot has " + std::to_string(base.size()) + " characters; at most 8";
  } else if (rule.empty() && ext.size() > kExtChars) {
    rule = "the extension has " + std::to_string(ext.size()) + " characters; at most 3";
  } else if (rule.empty() && !digit_first && Digit(base[0])) {
    rule = underscore ? "a name starts with a letter (A-Z) or '_'"
                      : "a name starts with a letter (A-Z)";
  }
  if (!rule.empty()) {
    error = "bad Atari name " + Quoted(text) + ": " + rule;
    return false;
  }
  // Blanks go in first and the two parts over them: "TEST.BIN" becomes "TEST", four blanks, "BIN".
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

// An empty path or "/" gives no steps and succeeds, which stands for the main directory. On
// failure `steps` keeps those parsed before the bad one, so it is of use only after true.
bool ParsePath(std::string_view path, FsKind kind, NameUse use, std::vector<StoredName>& steps,
               std::string& error) {
  steps.clear();
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    // In "A//B" the rest is "/B" once "A/" is gone, so the step before its slash is empty.
    if (step.empty()) {
      error = "bad Atari path " + Quoted(path) + ": two '/' in a row";
      return false;
    }
    StoredName name;
    if (!ParseName(step, kind, use, name, error)) {
      // ParseName has quoted the step already; the path is added just when it holds more than that
      // step.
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

}  // namespace varnok::dosfs
