// The table of file-system kinds: a row for every kind, a word for every DOS, each once, so that
// a kind added to the enums without its row shows here and not as "unknown" in a result line.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dosfs/file_systems.h"

namespace varnok::dosfs {
namespace {

TEST(FileSystemKinds, EveryKindHasOneRowWithEveryVerb) {
  std::set<FsKind> seen;
  for (const FileSystemKind& k : FileSystemKinds()) {
    EXPECT_NE(k.kind, FsKind::kNone);
    EXPECT_TRUE(seen.insert(k.kind).second) << k.name << " has two rows";
    EXPECT_EQ(KindOf(k.kind), &k);
    EXPECT_EQ(k.separators.substr(0, 1), "/") << k.name;
    EXPECT_FALSE(k.words.empty()) << k.name;
    EXPECT_TRUE(k.identify && k.data_bytes && k.check && k.list && k.read && k.write && k.remove &&
                k.make_directory && k.free_leaked)
        << k.name;
  }
  EXPECT_EQ(seen, (std::set<FsKind>{FsKind::kMyDos, FsKind::kAtariDos2, FsKind::kAtariDos25,
                                    FsKind::kSpartaDos}));
  EXPECT_EQ(KindOf(FsKind::kNone), nullptr);
}

TEST(FileSystemKinds, EveryDosHasTheWordScriptsTest) {
  const struct {
    FsKind kind;
    Dos dos;
    const char* word;
  } cases[] = {
      {FsKind::kMyDos, Dos::kMyDos, "mydos"},
      {FsKind::kAtariDos2, Dos::kAtariDos2, "dos2"},
      {FsKind::kAtariDos25, Dos::kAtariDos25, "dos25"},
      {FsKind::kSpartaDos, Dos::kSpartaDos, "sparta"},
      {FsKind::kSpartaDos, Dos::kBwDos, "bwdos"},
      {FsKind::kSpartaDos, Dos::kSpartaDosX, "spartax"},
      {FsKind::kNone, Dos::kNone, "unknown"},
      // A Dos of another kind's row has no word there.
      {FsKind::kMyDos, Dos::kBwDos, "unknown"},
  };
  for (const auto& c : cases) {
    Identity id;
    id.kind = c.kind;
    id.dos = c.dos;
    EXPECT_EQ(KindWord(id), c.word);
  }
}

}  // namespace
}  // namespace varnok::dosfs
