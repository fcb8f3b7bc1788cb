// What the file-system tests share: blank volumes in memory, bytes, and the reading back of a
// volume that every change must leave sound.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/session.h"
#include "testing/files.h"

namespace varnok::dosfs {

using testing_support::Bytes;

inline AtariDisk BlankDisk(FsKind kind, atari::DiskGeometry g = atari::kDoubleDensity) {
  AtariDisk disk(g);
  MemoryStore store(disk);
  EXPECT_TRUE(WriteBlankVolume(store, kind).ok());
  return disk;
}

inline const char* KindName(FsKind kind) {
  switch (kind) {
    case FsKind::kMyDos:
      return "MyDOS";
    case FsKind::kAtariDos2:
      return "DOS 2";
    case FsKind::kAtariDos25:
      return "DOS 2.5";
    case FsKind::kSpartaDos:
      return "SpartaDOS";
    case FsKind::kNone:
      break;
  }
  return "none";
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "\n  " + l;
  return text;
}

// The check of a volume that must be sound; leaked sectors only when `leaks_allowed`.
inline ::testing::AssertionResult Sound(AtariDisk& disk, bool leaks_allowed = false) {
  MemoryStore store(disk);
  const CheckReport r = Check(store);
  if (!r.sound()) return ::testing::AssertionFailure() << "problems:" << Lines(r.problems);
  if (!leaks_allowed && !r.leaked.empty()) {
    return ::testing::AssertionFailure() << "leaked sectors:" << Lines(r.notes);
  }
  return ::testing::AssertionSuccess();
}

// The bytes of a file, or nothing with `found` false when the disk has no such file.
inline Bytes FileOn(AtariDisk& disk, const std::string& path, bool* found = nullptr) {
  MemoryStore store(disk);
  const FileRead f = ReadFile(store, path);
  if (found != nullptr) *found = f.outcome.ok();
  return f.bytes;
}

}  // namespace varnok::dosfs
