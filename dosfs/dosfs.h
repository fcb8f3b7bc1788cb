// The Atari file systems on a disk of any geometry (single, enhanced, double, double-sided
// density and hard-disk volumes of up to 65535 sectors of 128 or 256 bytes): Atari DOS 2.0S,
// 2.0D and 2.5, MyDOS, SpartaDOS 2.x/3.x (and BW-DOS), read and written as those DOSes do, over
// a sector store that knows its geometry. Its backs: a double-density disk through the BIOS disk
// module and a disk of any geometry through its medium (dosfs/disk_back.h), and a disk in memory
// (MemoryStore).
//
// Paths use '/' between steps: "FILE.EXT", "SUB/FILE.EXT", "/SUB/DEEP"; "" and "/" are the main
// directory. They also take the DOS's own separators: ':' and '>' on MyDOS (and DOS 2), '>'
// and the backslash on SpartaDOS ("SUB>FILE.EXT"); one of the other DOS is refused, saying so.
// Every path goes from the main directory down: ".", ".." (and SpartaDOS's "<") are refused.
// Sectors are Atari sectors 1 to the geometry's count. Failures are data (Outcome), never
// exceptions.
//
// Every change (WriteFile, Delete, MakeDirectory, Rename, ...) first reads the whole volume as
// Check does and refuses an unsound one; then it plans its sector writes and refuses, before
// writing anything, whatever cannot be done (no room, a full directory, a bad or taken name, a
// volume that is no DOS volume or one varnok does not write). The writes come in a safe order:
// sectors are allocated first, then the data is written, then the entry that makes it visible; a
// delete writes the entry first and frees after. So a failure or a kill at any point leaves a sound
// volume, at worst with sectors marked used that no file holds (leaked), and never a file whose
// sectors are free or one sector in two files. A first write refused as write-protected (03h)
// leaves the disk as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bios/atari_geometry.h"

namespace varnok::dosfs {

// A sector of any geometry: the first atari::SectorBytesOf(geometry, n) bytes count; the rest
// is zero as a store gives it and ignored when written.
using Sector = std::array<uint8_t, atari::kSectorBytes>;

// Where the sectors are. Each sector holds the Atari's view of its bytes; of sectors 1-3 only
// the first 128 bytes count (the rest reads as the back keeps it and is written back as read).
class SectorStore {
 public:
  virtual ~SectorStore() = default;
  // The disk's geometry: the sectors Read and Write take are 1 to geometry().sectors.
  virtual atari::DiskGeometry geometry() const = 0;
  // Sector `sector` into `out`: 0, or the INT 13h status of the failure once the back's
  // retries and verify are spent (`out` then holds whatever the last attempt left).
  virtual int Read(int sector, Sector& out) = 0;
  // `data` onto sector `sector`: 0 once it is on the disk (and verified), or the status of the
  // failure; after a failure the sector may hold the old bytes, the new ones or neither.
  virtual int Write(int sector, const Sector& data) = 0;
  // Every write so far durable before any later one: 0, or the status of the failure. A change
  // asks it where its safe order needs one (the allocation and the data before the entry that
  // makes them visible, that entry before the old sectors are freed); a back whose every write
  // is durable at once has nothing to do.
  virtual int Sync() { return 0; }
  // `data` onto the sectors from `first` on, as one step where the back can (an image file:
  // a kill leaves them all old or all new); else one by one (Write), stopping at a failure.
  virtual int WriteRun(int first, std::span<const Sector> data) {
    for (size_t i = 0; i < data.size(); ++i)
      if (const int status = Write(first + static_cast<int>(i), data[i])) return status;
    return 0;
  }
};

// A disk in memory, sector 1 first; the bytes past what a sector holds (128-255 of sectors 1-3
// and of every sector of a 128-byte geometry) are kept zero, as an image file stores none.
struct AtariDisk {
  explicit AtariDisk(atari::DiskGeometry g = atari::kDoubleDensity)
      : geometry(g), sectors(static_cast<size_t>(g.sectors)) {}
  atari::DiskGeometry geometry;
  std::vector<Sector> sectors;
};
Sector& At(AtariDisk& disk, int sector);
const Sector& At(const AtariDisk& disk, int sector);

// Reads an image: an .atr of any geometry (its header says the sector size and the size), or a
// headerless .xfd of a standard size (single, enhanced, double or double-sided density), sectors
// 1-3 of 128 bytes each. False with `error` set for anything else.
bool DiskFromImage(std::span<const uint8_t> image, AtariDisk& disk, std::string& error);
// The .atr (with its header) or .xfd image of the disk in its geometry.
std::vector<uint8_t> ImageFromDisk(const AtariDisk& disk, bool atr);

// The memory back: reads and writes `disk`, which the caller owns; never fails.
class MemoryStore : public SectorStore {
 public:
  explicit MemoryStore(AtariDisk& disk) : disk_(disk) {}
  atari::DiskGeometry geometry() const override { return disk_.geometry; }
  int Read(int sector, Sector& out) override;
  int Write(int sector, const Sector& data) override;

 private:
  AtariDisk& disk_;
};

// How an operation talks to its front. Hooks left empty do nothing.
struct Hooks {
  // Asked before each sector transfer; true ends the operation there (kStopped). A change asks
  // only up to the point past which its writes are no longer undone, and a stop gives back
  // what it had allocated.
  std::function<bool()> stop;
  // Once a change is planned, before its first write: how many sector writes it will make.
  std::function<void(int writes)> planned;
  // After every sector transfer, read or write: the sector and its status (0 = good).
  std::function<void(int sector, bool write, int status)> transfer_done;
};

enum class FsKind {
  kNone,        // no volume varnok knows
  kMyDos,       // MyDOS on any geometry: its VTOC grows down from 360 on large disks, 16-bit
                // links from VTOC byte 0 = 3 (1024 sectors or more)
  kAtariDos2,   // Atari DOS 2.0S (single density) or 2.0D (double): the MyDOS layout on 720
                // sectors, total 707, no sector 720, no subdirectories
  kAtariDos25,  // Atari DOS 2.5 on enhanced density: DOS 2's VTOC, a second one in 1024 for
                // sectors 720-1023, total 1010, no subdirectories
  kSpartaDos,   // SpartaDOS 2.x/3.x or BW-DOS (version byte 20h); SpartaDOS X (21h) is read only
};

enum class Error {
  kNone,
  kReadFailed,        // a sector could not be read (Outcome::sector, Outcome::status)
  kWriteFailed,       // a sector write failed; the volume is still sound (see Outcome::leaked)
  kWriteProtected,    // the disk refused the first write with 03h; nothing changed
  kNoVolume,          // no Atari DOS, MyDOS or SpartaDOS volume on the disk
  kNotWritable,       // a volume varnok reads but does not change (SpartaDOS X)
  kNotSound,          // Check finds problems: nothing is written, run check
  kBadName,           // a name or path breaks a rule; the message says which
  kNotFound,          // no such file or directory
  kNotADirectory,     // a step of the path is a file
  kIsADirectory,      // a file operation named a directory
  kExists,            // the name is taken (a put without replace, a mkdir)
  kDirectoryFull,     // no free entry (MyDOS: 64 a directory)
  kNoRoom,            // too few free sectors
  kNotEmpty,          // a directory that still holds entries cannot be deleted
  kLocked,            // the file is locked (MyDOS) or protected (SpartaDOS): not replaced or
                      // deleted, as the DOS refuses it
  kNoSubdirectories,  // Atari DOS 2.0S, 2.0D and 2.5 have none
  kNoVolumeName,      // MyDOS and Atari's DOSes keep no volume name
  kBrokenFile,        // the file's chain or map is damaged; the bytes before the damage are given
  kStopped,           // Hooks::stop ended the change; what it had allocated was given back
};

// What an operation did.
struct Outcome {
  Error error = Error::kNone;
  std::string message;  // one line for the user saying what went wrong; empty when all went well
  int sector = 0;       // the sector of a failed transfer, else 0
  int status = 0;       // that transfer's INT 13h status
  // False: no write was made or tried, so the disk is byte-identical to what it was.
  bool disk_changed = false;
  // True: the change took effect (the new entry is in place, the entry is gone), even where a
  // later step failed (see leaked).
  bool done = false;
  // Sectors a failure or a stop left marked used that no file holds: harmless, and Check reports
  // them as leaked.
  std::vector<int> leaked;
  // kStopped: what the stop left ("/FILE.EXT was not written, and the volume is as it was"),
  // for a front that says itself what stopped the operation; else empty.
  std::string what_stays;
  // A change that wrote or tried to: what it is without any of its writes ("/FILE.EXT was not
  // written"), for a front that finds none of them kept (a working copy that was not saved).
  std::string not_done;
  bool ok() const { return error == Error::kNone; }
};

// Which DOS a volume is, finer than FsKind: what a front names it by in its results. The
// values stay as they are; fs_name is only for people to read.
enum class Dos {
  kNone,
  kMyDos,
  kAtariDos2,  // 2.0S or 2.0D, by the geometry
  kAtariDos25,
  kSpartaDos,   // SpartaDOS 2.x/3.x, and BW-DOS on a volume it did not format
  kBwDos,       // a volume BW-DOS formatted
  kSpartaDosX,  // read only
};

// What a disk holds, from its first sectors; only reads.
struct Identity {
  Outcome outcome;  // kNoVolume or kReadFailed when there is no volume to work on
  FsKind kind = FsKind::kNone;
  Dos dos = Dos::kNone;
  atari::DiskGeometry geometry = atari::kDoubleDensity;  // the store's
  // "MyDOS", "Atari DOS 2.0S", "Atari DOS 2.0D", "Atari DOS 2.5", "SpartaDOS 2.x/3.x", "BW-DOS"
  // (a volume BW-DOS formatted), "SpartaDOS X"; empty for kNone.
  std::string fs_name;
  std::string volume_name;  // SpartaDOS, blanks dropped; empty on MyDOS and DOS 2.0D
  int total_sectors = 0;    // as the volume says (720 sectors: 708 MyDOS, 707 DOS 2,
                            // 720 SpartaDOS; DOS 2.5 1010; MyDOS: all but 1-3, the VTOC's
                            // and 361-368)
  int free_sectors = 0;     // sectors a new file can take: free in the bitmap, never the
                            // last on SpartaDOS (BW-DOS never takes a volume's last sector);
                            // DOS 2.5: the VTOC's and the VTOC2's
  int stored_free = 0;      // the free count the volume stores, which the DOS's own DIR shows
                            // (DOS 2.5: the VTOC's and the VTOC2's added; MyDOS shows only
                            // the VTOC's)
  bool writable = false;    // varnok changes volumes of this kind
};
Identity Identify(SectorStore& store, const Hooks& hooks = {});
// The one word results name the volume's DOS by, which a script can test: "mydos", "dos2",
// "dos25", "sparta", "bwdos", "spartax"; "unknown" for no volume.
std::string KindWord(const Identity& volume);
// The most bytes a new file could hold on the volume: its free sectors times the bytes a data
// sector holds (the sector's bytes less 3 on MyDOS and Atari's DOSes, whose last 3 are the
// link: 125 or 253; the sector size on SpartaDOS, whose sector maps take sectors of their own).
// A file of more never fits; one of fewer may not.
int64_t RoomInBytes(const Identity& volume);

// SpartaDOS date and time of an entry; all zero means none (as a DOS without a clock leaves).
struct Stamp {
  uint8_t day = 0, month = 0, year = 0;  // year: two digits (95 = 1995, 25 = 2025)
  uint8_t hour = 0, minute = 0, second = 0;
};

// An entry of a directory.
struct Entry {
  std::string name;  // "NAME.EXT" or "NAME", blanks dropped
  bool directory = false;
  bool locked = false;  // MyDOS flag 20h (locked), SpartaDOS status 01h (protected)
  int64_t bytes = 0;    // a file's length; a directory's own length (SpartaDOS), 0 on MyDOS
  int sectors = 0;      // sectors it holds: SpartaDOS maps and data, MyDOS the entry's count
  int slot = 0;         // its index in the directory (MyDOS: the file number of its sectors)
  Stamp stamp;          // SpartaDOS only
  std::string problem;  // empty, or why its chain or map cannot be read whole
};

struct Listing {
  Outcome outcome;
  Identity volume;
  std::string path;            // the directory listed: "/" or "/SUB/DEEP"
  std::vector<Entry> entries;  // the live entries in directory order, deleted ones left out
};
// The entries of a directory, with each file's length in bytes (MyDOS: its chain is read).
Listing List(SectorStore& store, std::string_view path, const Hooks& hooks = {});

struct FileRead {
  Outcome outcome;  // kBrokenFile: `bytes` holds what came before the damage
  Entry entry;
  std::vector<uint8_t> bytes;
  // Empty, or a harmless finding to tell the user: a SpartaDOS map with empty slots inside the
  // length, "/A.DAT: map slots 3-5 are empty (sparse): bytes 512-1279 read as zeros, which
  // BW-DOS's COPY refuses".
  std::string note;
};
// A file's bytes as the DOS reads them: MyDOS follows the chain and stops at the byte counts;
// SpartaDOS follows the maps, a 0 in a map being a sector of zeros (said in `note`).
FileRead ReadFile(SectorStore& store, std::string_view path, const Hooks& hooks = {});

// Every sector of any disk: a change's room when nothing narrows it.
inline constexpr atari::SectorRange kAnySector = {1, atari::kMostSectors};

struct WriteOptions {
  // A file of the name is replaced; the old one stays whole until the new one is, then its
  // sectors are freed. Without it a taken name is refused (kExists).
  bool replace = false;
  Stamp stamp;  // SpartaDOS date and time of the new entry
  // Where new sectors may come from (the shipped data files cover only some tracks); by
  // default any sector of the disk, whatever its size.
  atari::SectorRange room = kAnySector;
  // Where the path names a directory, the name the file takes in it ("NAME.EXT"); empty: a
  // directory named is refused (kIsADirectory). Either way the volume is read once.
  std::string into_directory_as;
};

// The result of a change.
struct Change {
  Outcome outcome;
  Entry entry;           // the entry written, made or deleted
  int free_sectors = 0;  // free sectors afterwards (as Identity::free_sectors)
  int writes = 0;        // sector writes made
};
// Writes a file: MyDOS flag 42h, lowest free sectors first, the file number in every link, an
// empty file still one sector (where VTOC byte 0 is 3 or more, flag 46h and 16-bit links with
// no file number; on DOS 2.5 flag 03h for a file that holds a sector above 719); SpartaDOS a
// sector map first, then the data sectors upward from the search hint, the volume sequence
// number one up, the volume's last sector kept used.
Change WriteFile(SectorStore& store, std::string_view path, std::span<const uint8_t> bytes,
                 const WriteOptions& options = {}, const Hooks& hooks = {});
// Deletes a file or an empty directory: MyDOS flag exactly 80h, SpartaDOS status 08h to 10h,
// the rest of the entry left in place; then its sectors are freed (SpartaDOS: and the searches
// for free sectors start again at 45 and 2, as BW-DOS's ERASE sets them). The last step of the
// path may be "#N", the entry numbered N, for a name that cannot be typed.
Change Delete(SectorStore& store, std::string_view path, const Hooks& hooks = {});
// Makes a subdirectory: MyDOS eight contiguous sectors searched upward from 369, flag 10h;
// SpartaDOS a map and one sector holding the header, length 0 in the parent's entry; `stamp`
// dates both the parent's entry and the header, as BW-DOS's own CREDIR does (MyDOS keeps none).
Change MakeDirectory(SectorStore& store, std::string_view path, const Stamp& stamp = {},
                     const Hooks& hooks = {});

// Wildcards: the last step of a path may be a pattern, '*' and '?' read as the volume's DOS
// reads them (names.h, ParsePattern): on SpartaDOS as BW-DOS, a '*' filling its part of the
// name and what follows it there dropped ("A*B.DAT" selects what "A*.DAT" does); on MyDOS and
// Atari DOS 2 as MyDOS, a '*' filling the name part with the extension following it ("A*B.DAT"
// selects what "A*.B" does). On both a '?' also matches a blank ("A?.DAT" selects A.DAT and
// AB.DAT) and "*" alone selects only the names without an extension ("*.*" selects all).
//
// Whether the last step of `path` holds '*' or '?'.
bool HasWildcards(std::string_view path);
// The entries of a directory that `pattern` selects ("SUB/A*.DAT"), in directory order, as List
// gives them; Listing::path is the directory. A path without wildcards selects the entry it
// names, or none. A wildcard in a step before the last is refused (kBadName).
Listing Select(SectorStore& store, std::string_view pattern, const Hooks& hooks = {});

struct Session;
// Several operations on one volume in a row, the volume read once: every sector the first time
// it is needed and kept, the volume identified when the batch is made and, before its first
// change, checked once as every single change checks it. Each change of a batch keeps the order
// of writes of a single one, so a failure or a kill between two leaves the earlier ones whole and
// the later ones not begun, and one within a change leaves it as a single one would.
struct Batch {
  Batch(SectorStore& store, const Hooks& hooks = {});
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  Hooks hooks;
  std::unique_ptr<Session> session;
  Identity volume;       // as identified, and after each change as it is then
  bool checked = false;  // PrepareChanges has found it sound
};
// As List, Select and ReadFile, on the batch's volume.
Listing ListIn(Batch& batch, std::string_view path);
Listing SelectIn(Batch& batch, std::string_view pattern);
FileRead ReadIn(Batch& batch, std::string_view path);
// What a change refuses before it reads on: no volume, one varnok does not change, an unsound
// one; once for the batch (later calls give the first answer). kNone when changes may follow.
Outcome PrepareChanges(Batch& batch);
// As WriteFile and Delete, on a batch PrepareChanges has let through (they call it first).
Change WriteIn(Batch& batch, std::string_view path, std::span<const uint8_t> bytes,
               const WriteOptions& options = {});
Change DeleteIn(Batch& batch, std::string_view path);
// Runs `changes` on a copy in memory of the batch's volume (a batch of its own, its reads
// taken from `batch`, its writes kept in memory) and gives what it gives: the first refusal of
// a batch of changes, found before anything is written to the disk. The disk is only read.
Outcome Rehearse(Batch& batch, const std::function<Outcome(Batch& rehearsal)>& changes);
// Renames the file or directory `path` in place to `new_name`: a name ("NEW.EXT", which stays
// in the entry's directory) or a path naming that same directory ("SUB/NEW.EXT"). A name that is
// taken, one that breaks the DOS's rules, one in another directory and (MyDOS, DOS 2) a locked
// entry, which the DOS's own rename refuses with error 167, are refused before anything is
// written; SpartaDOS renames a protected file, as BW-DOS's RENAME does, and it stays protected.
// MyDOS writes the one directory sector that holds the entry. SpartaDOS writes sector 1 first
// with the sequence number one up (BW-DOS's RENAME writes only the directory sector, but a PC
// writer bumps it so that a DOS that cached the volume drops it; alone it is harmless), then the
// sector with the name, so a kill leaves the old name or the new; only where the 11 bytes of the
// name run from one directory sector into the next (one record in some ten or twenty) are there
// two, in order, and a kill between them leaves a name of both halves, the volume still sound. A
// SpartaDOS directory's own header takes the new name last (the DOS's DIR shows it inside).
Change Rename(SectorStore& store, std::string_view path, std::string_view new_name,
              const Hooks& hooks = {});
// Locks (MyDOS and DOS 2: flag 20h) or protects (SpartaDOS: status 01h) the file or directory
// `path`, or clears it, in one write of its entry's sector (SpartaDOS: after sector 1 with the
// sequence number one up). An entry already so is left as it is: no write.
Change SetLocked(SectorStore& store, std::string_view path, bool locked, const Hooks& hooks = {});
// Writes the SpartaDOS volume name (1-8 printable characters, no blank; sector 1 bytes 22-29,
// blank padded) with the sequence number one up, in the one write of sector 1. MyDOS and Atari's
// DOSes keep none: refused (kNoVolumeName).
Change SetLabel(SectorStore& store, std::string_view name, const Hooks& hooks = {});
// Deletes the empty directory `path` as Delete does; a file is refused (kNotADirectory).
Change RemoveDirectory(SectorStore& store, std::string_view path, const Hooks& hooks = {});

// A file or directory Check read through.
struct CheckedFile {
  std::string path;  // "/SUB/FILE.EXT"
  bool directory = false;
  std::vector<uint8_t> bytes;  // what the DOS reads (a directory: its records)
  std::vector<int> sectors;    // every sector it holds: SpartaDOS maps first, then data
};

struct CheckReport {
  Identity volume;
  // Every fault found, one line each: a chain or map that leaves the disk or loops, a wrong file
  // number, a sector held twice or held but free in the bitmap/VTOC, free counts that disagree,
  // bad directory records, sectors that cannot be read. Empty when the volume is sound.
  std::vector<std::string> problems;
  // Harmless findings, one line each (leaked sectors, a sparse sector BW-DOS cannot read, ...).
  std::vector<std::string> notes;
  std::vector<int> leaked;  // marked used, held by nothing, found by a walk that read everything
  // Marked used and held by nothing while some part of the volume could not be read: taken as
  // the sectors of what lies past an unreadable sector, so neither leaked nor ever freed.
  std::vector<int> unreached;
  std::vector<CheckedFile> files;  // the live files and directories, in the order read
  std::vector<int> held;  // every sector something holds (system, directories, files), ascending
  bool sound() const { return volume.kind != FsKind::kNone && problems.empty(); }
};
// Reads the whole file system as the DOS would and changes nothing.
CheckReport Check(SectorStore& store, const Hooks& hooks = {});

// What FreeLeaked did.
struct Repair {
  CheckReport check;       // the volume as it was read, before any write
  Outcome outcome;         // as a change's (kStopped, kWriteProtected, kWriteFailed, ...)
  std::vector<int> freed;  // the leaked sectors marked free now (empty when none were)
  int free_sectors = 0;    // free sectors afterwards (as Identity::free_sectors)
  int writes = 0;          // sector writes made
};
// Marks free the sectors Check finds leaked, and nothing else. It refuses before any write
// (kNotSound) a volume with a problem or a sector it could not read, so that no sector past an
// unreadable one is ever freed, and a volume varnok does not change (kNotWritable); with nothing
// leaked it writes nothing. Only the allocation structures are written: MyDOS the VTOC (bitmap
// and free count in one sector); SpartaDOS each bitmap sector that changes, in order, then
// sector 1 with the free count (and the sequence number one up, as for every change). A kill
// between two bitmap sectors leaves the sectors of the later ones leaked, as they were; one
// before sector 1 leaves a free count below the bitmap's, which Check calls harmless; never is
// a held sector marked free.
Repair FreeLeaked(SectorStore& store, const Hooks& hooks = {});

// Writes varnok's empty volume of `kind` on the store's geometry, on double density as the
// shipped data files hold it: boot sectors with no DOS (the boot returns at once with the carry
// set, so the OS reports a boot error); MyDOS (any geometry of 368 sectors or more): the VTOC as
// MyDOS's I(nitialize) lays it out (360, and on large disks the sectors below it; 708 free on
// 720 sectors) and an empty directory in 361-368; Atari DOS 2.0S/2.0D (720 sectors) the same
// with total 707 and no sector 720; Atari DOS 2.5 (enhanced density) total 1010, 720 used and
// the VTOC2 in 1024; SpartaDOS: volume name VARNOK, the bitmap from 4 (as many sectors as the
// disk needs), the main directory's map and its header right after it, the last sector marked
// used as BW-DOS's own FORMAT leaves it (713 free on double density, whose searches start at 7;
// BW-DOS's 32 and 4 elsewhere). No other sector is written.
Outcome WriteBlankVolume(SectorStore& store, FsKind kind, const Hooks& hooks = {});

// Empty when `name` ("NAME.EXT") can name a new entry on a volume of `kind`; else a message
// saying which rule it breaks: 1-8 characters, then a dot and 1-3 more, or no dot; upper-case
// letters, digits, '_' and (not on SpartaDOS, where BW-DOS ends a name there) '@'; no digit
// first but on SpartaDOS.
std::string NameRule(std::string_view name, FsKind kind);
// The same for every step of a path ("SUB/FILE.EXT").
std::string PathRule(std::string_view path, FsKind kind);
// The drive an Atari path starts with: 0 for "D:", N for "D1:" to "D9:", -1 for none; `rest`
// is what follows it ("D1:" alone leaves "", the main directory).
int PathDrive(std::string_view path, std::string_view& rest);
// Whether `path` ends in a separator of any DOS ('/', ':', '>' or a backslash): it names a
// directory.
bool EndsInSeparator(std::string_view path);
// A name a new entry on a volume of `kind` takes, made of the PC file name `pc_name`
// ("star-trek.bas"): upper case, what the DOS refuses in a name dropped (and a digit first on
// MyDOS), cut to 8 characters and an extension of 3 (STARTREK.BAS). When it is one of `taken`
// ("NAME.EXT" each: the names in the directory it goes to, those given earlier by the same
// command) its end gives way to the lowest number that makes it new (STARTRE1.BAS, ...,
// STARTR10.BAS). False with `error` when nothing of `pc_name` is left to make a name.
bool ShortenedName(std::string_view pc_name, FsKind kind, const std::vector<std::string>& taken,
                   std::string& out, std::string& error);
// The entry's name as a path step that looks it up: its name, or "#N" (N its slot) when the name
// cannot be typed (blank, or holding a character no DOS takes in a name).
std::string ShownName(const Entry& entry);

// Text mode, PC to Atari: LF and CR LF to the ATASCII end of line (9Bh), TAB (09h) to the
// ATASCII tab (7Fh); a CR not before LF and every other byte stay as they are.
struct AtasciiText {
  std::vector<uint8_t> bytes;
  // Bytes 9Bh and 7Fh the text held already (UTF-8 holds 9Bh in some characters): kept, so
  // TextFromAtascii gives them back as LF and TAB, not as they were.
  int64_t ends_of_line_kept = 0;
  int64_t tabs_kept = 0;
};
AtasciiText AtasciiFromText(std::span<const uint8_t> text);
// Text mode, Atari to PC: 9Bh to LF, 7Fh to TAB; nothing else changes.
std::vector<uint8_t> TextFromAtascii(std::span<const uint8_t> atascii);

}  // namespace varnok::dosfs
