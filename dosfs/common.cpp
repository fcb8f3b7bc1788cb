/*
 * Builds the wording and the refusals that a file system's verbs share, so that a path or count
 * reads the same in each message. The refusal helpers put an error code and a finished sentence
 * into an Outcome, while NoRoom returns bare text for its caller to wrap. NoteName is the one that
 * keeps state between calls, through the caller's set of names.
 */
#include "dosfs/common.h"

namespace varnok::dosfs {

std::string Join(const std::string& dir, const StoredName& name) {
  // The root becomes an empty prefix, so "/" gives "/X.DAT" rather than "//X.DAT", and "/SUB"
  // gives "/SUB/X.DAT".
  return (dir == "/" ? "" : dir) + "/" + NameText(name);
}

std::string SectorCount(int n) { return std::to_string(n) + (n == 1 ? " sector" : " sectors"); }

Outcome ReadRefusal(const Session& session, const std::string& problem) {
  // A stop goes back as the session recorded it, without `problem`, so that it is not reported as
  // a read error.
  if (Stopped(session)) return session.failure;
  Outcome o = Refusal(Error::kReadFailed, problem);
  o.sector = session.failure.sector;
  o.status = session.failure.status;
  return o;
}

Outcome NotFound(const std::string& shown) {
  return Refusal(Error::kNotFound, "there is no " + shown + " on the disk");
}

Outcome NotADirectory(const std::string& shown) {
  return Refusal(Error::kNotADirectory, shown + " is a file, not a directory");
}

Outcome Exists(const std::string& shown) {
  return Refusal(Error::kExists, shown + " is already on the disk");
}

Outcome IsADirectory(const std::string& shown) {
  return Refusal(Error::kIsADirectory, shown + " is a directory");
}

Outcome NotEmpty(const std::string& shown, int live) {
  return Refusal(Error::kNotEmpty,
                 shown + " holds " + std::to_string(live) +
                     (live == 1 ? " entry; delete it first" : " entries; delete them first"));
}

std::string NoRoom(const std::string& shown, const std::string& what, int needed, int available,
                   const atari::SectorRange& room, bool replace) {
  std::string free = "the disk has " + std::to_string(available) + " free";
  // The sector range is named only when it is narrower than the whole disk, since other sectors
  // may still be free outside it.
  if (room.first != kAnySector.first || room.last != kAnySector.last) {
    free = std::to_string(available) + " are free in sectors " + atari::RangeText(room);
  }
  return shown + " (" + what + ") needs " + SectorCount(needed) + ", and " + free +
         (replace ? " (the old file's sectors are freed only after the new one is whole)" : "");
}

void NoteName(CheckReport& report, const std::string& what, const std::string& slot_text,
              const StoredName& name, int slot, std::set<StoredName>& names) {
  if (const std::string odd = OddNameNote(name, slot); !odd.empty()) {
    report.notes.push_back(what + ": " + slot_text + odd);
  }
  // insert() both tests and records the name, so the first occurrence passes silently and each
  // later one adds a note.
  if (!names.insert(name).second) {
    report.notes.push_back(what + ": " + NameText(name) +
                           " appears twice (the DOS finds the first)");
  }
}

}  // namespace varnok::dosfs
