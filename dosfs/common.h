// What the verbs of every file system word alike: paths and counts as messages show them, the
// refusals of a lookup and of a change, and the notes of the checks on a directory's names.
#pragma once

#include <set>
#include <string>

#include "bios/atari_geometry.h"
#include "dosfs/dosfs.h"
#include "dosfs/names.h"
#include "dosfs/session.h"

namespace varnok::dosfs {

// "/SUB/NAME.EXT": `name` in the directory `dir` ("/" or "/SUB").
std::string Join(const std::string& dir, const StoredName& name);
// "1 sector", "8 sectors".
std::string SectorCount(int n);

// The refusal of a read that failed while a path was looked up (or the stop that ended it),
// with the failed transfer's sector and status.
Outcome ReadRefusal(const Session& session, const std::string& problem);
// "there is no /SUB/X.DAT on the disk".
Outcome NotFound(const std::string& shown);
// "/SUB is a file, not a directory".
Outcome NotADirectory(const std::string& shown);
// "/X.DAT is already on the disk".
Outcome Exists(const std::string& shown);
// "/SUB is a directory".
Outcome IsADirectory(const std::string& shown);
// The refusal to delete the directory `shown` while it holds `live` entries.
Outcome NotEmpty(const std::string& shown, int live);
// Why `shown` (`what`: "300 bytes", "a directory") does not fit: it needs `needed` sectors and
// `available` are free in `room`; `replace`: the old file's sectors are not counted as free.
std::string NoRoom(const std::string& shown, const std::string& what, int needed, int available,
                   const atari::SectorRange& room, bool replace);

// The notes of check on the name of a live entry of directory `what` ("directory /SUB"):
// `slot_text` ("entry 3", "record 3") has a name no DOS takes typed, or one met before in the
// directory (`names`, the names so far, which it joins).
void NoteName(CheckReport& report, const std::string& what, const std::string& slot_text,
              const StoredName& name, int slot, std::set<StoredName>& names);

}  // namespace varnok::dosfs
