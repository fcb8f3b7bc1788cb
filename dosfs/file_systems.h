// The verbs of each file system, on a session whose volume has been identified. dosfs.cpp
// chooses the file system, checks a volume before it changes it and refuses what neither DOS
// writes; these do the rest, and each DOS's rules stay in its own file. Paths come parsed; a
// change refuses what it cannot do before its first write.
#pragma once

#include <span>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/names.h"
#include "dosfs/session.h"

namespace varnok::dosfs {

// MyDOS and Atari DOS 2.0D (mydos.cpp).
namespace mydos {
// Fills `id` when the disk holds this file system; false otherwise or when a read failed
// (session.failure says which).
bool Identify(Session& session, Identity& id);
// Reads every structure and every file's data, as `check` does.
void Check(Session& session, const Identity& id, CheckReport& report);
Listing List(Session& session, const Identity& id, const std::vector<StoredName>& dir);
FileRead Read(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change Write(Session& session, const Identity& id, const std::vector<StoredName>& path,
             std::span<const uint8_t> bytes, const WriteOptions& options);
Change Delete(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change MakeDirectory(Session& session, const Identity& id, const std::vector<StoredName>& path);
// Marks `sectors` free, on a volume Check found sound with those sectors leaked.
Change FreeLeaked(Session& session, const std::vector<int>& sectors);
}  // namespace mydos

// SpartaDOS 2.x/3.x and BW-DOS (sparta.cpp); SpartaDOS X is only read.
namespace sparta {
// Fills `id` when the disk holds this file system; false otherwise or when a read failed
// (session.failure says which).
bool Identify(Session& session, Identity& id);
// Reads every structure and every file's data, as `check` does.
void Check(Session& session, const Identity& id, CheckReport& report);
Listing List(Session& session, const Identity& id, const std::vector<StoredName>& dir);
FileRead Read(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change Write(Session& session, const Identity& id, const std::vector<StoredName>& path,
             std::span<const uint8_t> bytes, const WriteOptions& options);
Change Delete(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change MakeDirectory(Session& session, const Identity& id, const std::vector<StoredName>& path,
                     const Stamp& stamp);
// Marks `sectors` free, on a volume Check found sound with those sectors leaked.
Change FreeLeaked(Session& session, const std::vector<int>& sectors);
}  // namespace sparta

}  // namespace varnok::dosfs
