/* The Atari side's core on the PC side's vectors, built twice: by the host compiler and by cc65
   for the 6502 (run in sim65), so that the 6502 code itself is checked. Plain C with its own
   checks; exit status 0 when every check holds. Argument 1: an empty directory for scratch
   files (the simulated 6502 cannot remove files, so the test starts from an empty one). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/ax_crc.h"
#include "core/ax_front.h"
#include "core/ax_layout.h"
#include "core/ax_transfer.h"

static unsigned failures;

#define CHECK(cond) Check((cond) != 0, #cond, __LINE__)
#define CHECK_EQ(actual, expected) CheckEq((long)(actual), (long)(expected), #actual, __LINE__)

static void Check(int ok, const char *what, int line)
{
    if (!ok) {
        ++failures;
        printf("core_test.c:%d: failed: %s\n", line, what);
    }
}

static void CheckEq(long actual, long expected, const char *what, int line)
{
    if (actual != expected) {
        ++failures;
        printf("core_test.c:%d: %s is %ld, expected %ld\n", line, what, actual, expected);
    }
}

static AxCrcTable table;

/* The CRC of a text by the block update, which on the 6502 is the assembly; a C reference
   that disagrees is a failure of its own. */
static unsigned CrcOf(const char *text)
{
    size_t length = strlen(text);
    unsigned crc = AxCrcBlock(&table, 0, (const unsigned char *)text, length);

    if (crc != AxCrcBlockInC(&table, 0, (const unsigned char *)text, length)) {
        printf("the block update and its C reference differ on '%s'\n", text);
        ++failures;
    }
    return crc;
}

/* The bitwise form of CRC-16/ARC, the reference for the table. */
static unsigned BitwiseCrc(unsigned crc, unsigned char byte)
{
    unsigned char bit;

    crc ^= byte;
    for (bit = 0; bit < 8; ++bit) {
        crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return crc;
}

static unsigned long seed;

static unsigned char NextByte(void)
{
    seed = seed * 1103515245ul + 12345ul;
    return (unsigned char)(seed >> 16);
}

static void TestCrc(void)
{
    unsigned i;
    unsigned crc;
    unsigned reference;
    static unsigned char zeros[64];
    static unsigned char bytes[300];

    AxBuildCrcTable(&table);
    CHECK_EQ(AxCrcEntry(&table, 0), 0);
    CHECK_EQ(AxCrcEntry(&table, 1), 0xC0C1u);
    CHECK_EQ(AxCrcEntry(&table, 2), 0xC181u);
    CHECK_EQ(AxCrcEntry(&table, 3), 0x0140u);
    CHECK_EQ(AxCrcEntry(&table, 128), 0xA001u);
    CHECK_EQ(AxCrcEntry(&table, 255), 0x4040u);
    CHECK_EQ(table.low[1], 0xC1);
    CHECK_EQ(table.high[1], 0xC0);
    for (i = 0; i < 256; ++i) {
        if (AxCrcEntry(&table, (unsigned char)i) != BitwiseCrc(0, (unsigned char)i)) {
            CHECK_EQ(AxCrcEntry(&table, (unsigned char)i), BitwiseCrc(0, (unsigned char)i));
        }
    }

    CHECK_EQ(CrcOf("123456789"), 47933u);
    CHECK_EQ(CrcOf("A"), 12480u);
    CHECK_EQ(CrcOf("abc"), 38712u);
    CHECK_EQ(CrcOf(""), 0);
    /* The worked example, one byte at a time. */
    crc = AxCrcUpdate(&table, 0, 0x61);
    CHECK_EQ(crc, 59585u);
    crc = AxCrcUpdate(&table, crc, 0x62);
    CHECK_EQ(crc, 31144u);
    crc = AxCrcUpdate(&table, crc, 0x63);
    CHECK_EQ(crc, 38712u);
    /* Zero bytes leave it 0 whatever their number. */
    memset(zeros, 0, sizeof zeros);
    CHECK_EQ(AxCrcBlock(&table, 0, zeros, sizeof zeros), 0);

    /* Chunked equals one-shot equals bitwise, on seeded random bytes. */
    seed = 7;
    reference = 0;
    for (i = 0; i < sizeof bytes; ++i) {
        bytes[i] = NextByte();
        reference = BitwiseCrc(reference, bytes[i]);
    }
    CHECK_EQ(AxCrcBlock(&table, 0, bytes, sizeof bytes), reference);
    crc = AxCrcBlock(&table, 0, bytes, 1);
    crc = AxCrcBlock(&table, crc, bytes + 1, 170);
    crc = AxCrcBlock(&table, crc, bytes + 171, sizeof bytes - 171);
    CHECK_EQ(crc, reference);
}

/* The block update against its C reference on seeded random runs: every length 0-256 from a
   running CRC, at starts that move across a page boundary, runs of several pages, and a table
   that does not start on a page. */
static void TestCrcBlockAgreesWithReference(void)
{
    static const unsigned long_runs[] = {257, 300, 511, 512, 513, 1000};
    static unsigned char bytes[1100];
    static struct {
        unsigned char before; /* moves the table off the page the other one starts on */
        AxCrcTable table;
    } shifted;
    unsigned length;
    unsigned start;
    unsigned crc;
    unsigned i;

    seed = 2024;
    for (i = 0; i < sizeof bytes; ++i) {
        bytes[i] = NextByte();
    }
    for (length = 0; length <= 256; ++length) {
        start = (length * 37u) % 64u;
        crc = (unsigned)NextByte() << 8 | NextByte();
        if (AxCrcBlock(&table, crc, bytes + start, length) !=
            AxCrcBlockInC(&table, crc, bytes + start, length)) {
            printf("%u bytes from %u after CRC %u: the block update and its reference differ\n",
                   length, start, crc);
            ++failures;
        }
    }
    for (i = 0; i < sizeof long_runs / sizeof long_runs[0]; ++i) {
        if (AxCrcBlock(&table, 1234, bytes + i, long_runs[i]) !=
            AxCrcBlockInC(&table, 1234, bytes + i, long_runs[i])) {
            printf("%u bytes: the block update and its reference differ\n", long_runs[i]);
            ++failures;
        }
    }
    memcpy(&shifted.table, &table, sizeof table);
    CHECK_EQ(AxCrcBlock(&shifted.table, 77, bytes, 700), AxCrcBlockInC(&table, 77, bytes, 700));
}

static void CheckFill(const unsigned char *sector, int line)
{
    unsigned i;

    for (i = AX_FILL_AT; i < AX_SECTOR_BYTES; ++i) {
        if (sector[i] != 'X') {
            CheckEq(sector[i], 'X', "header fill byte", line);
            return;
        }
    }
}

static void TestHeaderEncode(void)
{
    static const struct {
        unsigned crc;
        unsigned long count;
        const char *first15;
    } cases[] = {
        {38712u, 3ul, "38712 3        "},
        {0u, 0ul, "0     0        "},
        {65535u, 175000ul, "65535 175000   "},
        {7u, 4609ul, "7     4609     "},
    };
    static unsigned char sector[AX_SECTOR_BYTES];
    AxHeader header;
    unsigned i;

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        memset(sector, 0, sizeof sector);
        AxEncodeHeader(cases[i].crc, cases[i].count, sector);
        if (memcmp(sector, cases[i].first15, 15) != 0) {
            printf("header of case %u starts '%.15s', expected '%s'\n", i, (const char *)sector,
                   cases[i].first15);
            ++failures;
        }
        CheckFill(sector, __LINE__);
        AxParseHeader(sector, &header);
        CHECK_EQ(header.crc, (long)cases[i].crc);
        CHECK_EQ(header.count, (long)cases[i].count);
    }
}

static void TestHeaderParse(void)
{
    /* 15 characters: the CRC field, then the count field. */
    static const struct {
        const char *fields;
        long crc;
        long count;
    } cases[] = {
        {"38712 3        ", 38712L, 3L},
        {"   42     17   ", 42L, 17L},            /* leading blanks in both fields */
        {"123456999999999", 123456L, 999999999L}, /* all digits: kept whole */
        {"12 345175000   ", 12L, 175000L},        /* cut after the last non-digit */
        {"1A2345      0  ", 1L, 0L},
        {"XXXXXXXXXXXXXXX", 0L, 0L}, /* no number in either field */
        {"-5       -17   ", -5L, -17L},
        {"2.5   2.5      ", 2L, 2L}, /* halves go to the even neighbour */
        {"3.5   0.5      ", 4L, 0L},
        {"2.51  1.4999   ", 3L, 1L},
        {"1E3   1.75E5   ", 1000L, 175000L},
        {"1D2   5E-1     ", 100L, 0L},
        {"&H1F  &O17     ", 31L, 15L},
        {"&17   +12X     ", 15L, 12L},
        {"9E9   999999E99", 2147483647L, 2147483647L}, /* beyond 32 bits */
        {"-9E9  1E       ", -2147483647L - 1, 1L},
        {"9E999 1.8E308  ", 2147483647L, 2147483647L}, /* beyond a double: held, never 0 */
        {"-9E9991E999    ", -9L, 2147483647L},
        {"-9E9991.7E308  ", -9L, 2147483647L}, /* the CRC field cut after the E */
        {"\t42  \t\t17      ", 42L, 17L},      /* tabs count as blanks before a number */
        {"1E-99 17976E304", 0L, 2147483647L},
        {"      17977E304", 0L, 2147483647L}, /* just beyond the largest double */
        {".5    .        ", 0L, 0L},
    };
    static unsigned char sector[AX_SECTOR_BYTES];
    AxHeader header;
    unsigned i;

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        memset(sector, 'X', sizeof sector);
        memcpy(sector, cases[i].fields, 15);
        AxParseHeader(sector, &header);
        if (header.crc != cases[i].crc || header.count != cases[i].count) {
            printf("fields '%s' read as %ld and %ld, expected %ld and %ld\n", cases[i].fields,
                   header.crc, header.count, cases[i].crc, cases[i].count);
            ++failures;
        }
    }
    /* A zeroed sector (never written) reads as 0 and 0. */
    memset(sector, 0, sizeof sector);
    AxParseHeader(sector, &header);
    CHECK_EQ(header.crc, 0);
    CHECK_EQ(header.count, 0);
}

static void TestLayout(void)
{
    static const struct {
        unsigned long bytes;
        unsigned sectors_written;
        unsigned last_track; /* where the last byte lies; 0 for none */
        unsigned last_in_track;
        unsigned last_offset;
        unsigned x;
        unsigned y;
    } cases[] = {
        {0ul, 1, 0, 0, 0, 1, 0},
        {3ul, 1, 1, 1, 2, 1, 0},
        {256ul, 2, 1, 1, 255, 1, 1},
        {300ul, 2, 1, 2, 43, 1, 1},
        {4608ul, 19, 1, 18, 255, 2, 0},
        {4609ul, 19, 2, 1, 0, 2, 0},
        {174848ul, 684, 38, 17, 255, 38, 17},
        {175000ul, 684, 38, 18, 151, 38, 17},
    };
    AxPlan plan;
    unsigned track;
    unsigned sector;
    unsigned i;

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        if (!AxPlanFile(cases[i].bytes, &plan)) {
            printf("%lu bytes refused\n", cases[i].bytes);
            ++failures;
            continue;
        }
        if (plan.sectors_written != cases[i].sectors_written || plan.x_track != cases[i].x ||
            plan.y_sectors != cases[i].y) {
            printf("%lu bytes: %u sectors, X %u, Y %u; expected %u, %u, %u\n", cases[i].bytes,
                   plan.sectors_written, plan.x_track, plan.y_sectors, cases[i].sectors_written,
                   cases[i].x, cases[i].y);
            ++failures;
        }
        if (cases[i].last_track == 0) {
            CHECK_EQ(plan.last_sector, 0);
            continue;
        }
        AxSectorPosition(plan.last_sector, &track, &sector);
        if (track != cases[i].last_track || sector != cases[i].last_in_track ||
            plan.last_offset != cases[i].last_offset) {
            printf("%lu bytes end at track %u sector %u offset %u; expected %u, %u, %u\n",
                   cases[i].bytes, track, sector, plan.last_offset, cases[i].last_track,
                   cases[i].last_in_track, cases[i].last_offset);
            ++failures;
        }
    }
    CHECK(!AxPlanFile(175001ul, &plan));
    CHECK(!AxPlanFile(4000000000ul, &plan));

    /* Data sector k is track 1 + k div 18, sector 1 + k mod 18; the header track 0 sector 10. */
    CHECK_EQ(AxDataSector(0), 19);
    AxSectorPosition(AxDataSector(17), &track, &sector);
    CHECK(track == 1 && sector == 18);
    AxSectorPosition(AxDataSector(18), &track, &sector);
    CHECK(track == 2 && sector == 1);
    AxSectorPosition(AxDataSector(683), &track, &sector);
    CHECK(track == 38 && sector == 18);
    AxSectorPosition(AX_HEADER_SECTOR, &track, &sector);
    CHECK(track == 0 && sector == 10);
}

static void TestFrontHelpers(void)
{
    char name[20];
    unsigned code;

    CHECK_EQ(AxParseDrive("", 2), 2);
    CHECK_EQ(AxParseDrive("   ", 2), 2);
    CHECK_EQ(AxParseDrive("3", 2), 3);
    CHECK_EQ(AxParseDrive(" d4: ", 2), 4);
    CHECK_EQ(AxParseDrive("D1", 2), 1);
    CHECK_EQ(AxParseDrive("D5:", 2), 0);
    CHECK_EQ(AxParseDrive("D0:", 2), 0);
    CHECK_EQ(AxParseDrive("D12:", 2), 0);
    CHECK_EQ(AxParseDrive("X", 2), 0);

    CHECK(AxNormaliseFileName("  game.com ", name, sizeof name));
    CHECK(strcmp(name, "D1:GAME.COM") == 0);
    CHECK(AxNormaliseFileName("d3:data.bin", name, sizeof name));
    CHECK(strcmp(name, "D3:DATA.BIN") == 0);
    CHECK(!AxNormaliseFileName("   ", name, sizeof name));
    CHECK(!AxNormaliseFileName("ABCDEFGHIJKLMNOPQ", name, sizeof name)); /* 20 with D1: */
    CHECK(AxNormaliseFileName("ABCDEFGHIJKLMNOP", name, sizeof name));

    CHECK_EQ(AxFileDrive("D1:X"), 1);
    CHECK_EQ(AxFileDrive("D:X"), 1);
    CHECK_EQ(AxFileDrive("D2:X"), 2);
    CHECK_EQ(AxFileDrive("H:X"), 0);

    CHECK(strcmp(AxOsErrorText(138), "device timeout") == 0);
    CHECK(strcmp(AxOsErrorText(170), "file not found") == 0);
    CHECK(strcmp(AxOsErrorText(1), "error") == 0);
    for (code = 128; code < 256; ++code) {
        if (strlen(AxOsErrorText((unsigned char)code)) > 28) {
            printf("the text of error %u does not fit its row\n", code);
            ++failures;
        }
    }
}

/* A data disk in memory: a few sectors kept, every access logged. */

#define SLOTS 8
#define LOG_SIZE 16

typedef struct TestDisk {
    unsigned slot_sector[SLOTS]; /* 0 = free */
    unsigned char slot[SLOTS][AX_SECTOR_BYTES];
    unsigned failing_sector; /* reads and writes of it fail with status 144 */
    AxOutcome check_outcome; /* what the check reports */
    unsigned writes;         /* number of writes */
    unsigned write_log[LOG_SIZE];
    unsigned reads;
    unsigned read_log[LOG_SIZE];
    int order_broken;   /* a data sector written out of order */
    unsigned next_data; /* the data sector expected next */
} TestDisk;

static unsigned char *Slot(TestDisk *d, unsigned sector, int create)
{
    unsigned i;

    for (i = 0; i < SLOTS; ++i) {
        if (d->slot_sector[i] == sector) {
            return d->slot[i];
        }
    }
    if (!create) {
        return NULL;
    }
    for (i = 0; i < SLOTS; ++i) {
        if (d->slot_sector[i] == 0) {
            d->slot_sector[i] = sector;
            return d->slot[i];
        }
    }
    return NULL; /* full: the bytes are dropped, the write still counted */
}

static unsigned char TestRead(void *context, unsigned sector, unsigned char *buffer)
{
    TestDisk *d = (TestDisk *)context;
    unsigned char *s = Slot(d, sector, 0);

    if (d->reads < LOG_SIZE) {
        d->read_log[d->reads] = sector;
    }
    ++d->reads;
    if (s != NULL) {
        memcpy(buffer, s, AX_SECTOR_BYTES);
    } else {
        memset(buffer, 0xE5, AX_SECTOR_BYTES);
    }
    return sector == d->failing_sector ? 144 : 0;
}

static unsigned char TestWrite(void *context, unsigned sector, const unsigned char *buffer)
{
    TestDisk *d = (TestDisk *)context;
    unsigned char *s;

    if (d->writes < LOG_SIZE) {
        d->write_log[d->writes] = sector;
    }
    ++d->writes;
    if (sector != AX_HEADER_SECTOR) {
        if (sector != d->next_data) {
            d->order_broken = 1;
        }
        d->next_data = sector + 1;
    }
    if (sector == d->failing_sector) {
        return 144;
    }
    s = Slot(d, sector, 1);
    if (s != NULL) {
        memcpy(s, buffer, AX_SECTOR_BYTES);
    }
    return 0;
}

static AxOutcome TestCheck(void *context, int writing, unsigned char *code)
{
    TestDisk *d = (TestDisk *)context;

    (void)writing;
    *code = d->check_outcome == AX_DONE ? 0 : 138;
    return d->check_outcome;
}

static TestDisk disk;
static AxDisk axdisk;

static void NewDisk(void)
{
    memset(&disk, 0, sizeof disk);
    disk.next_data = AX_FIRST_DATA_SECTOR;
    disk.check_outcome = AX_DONE;
    axdisk.context = &disk;
    axdisk.read = TestRead;
    axdisk.write = TestWrite;
    axdisk.check = TestCheck;
}

/* Hooks that break off before data sector `break_at` and log the sector statuses. */
typedef struct TestHooks {
    unsigned break_at;
    unsigned asked;
    unsigned done;
    unsigned char last_status;
    unsigned planned_bytes;
} TestHooks;

static int TestBreak(void *context)
{
    TestHooks *h = (TestHooks *)context;

    return h->asked++ == h->break_at;
}

static void TestSectorDone(void *context, unsigned k, unsigned sector, unsigned char status)
{
    TestHooks *h = (TestHooks *)context;

    (void)sector;
    if (k != h->done) {
        ++failures;
        printf("sector_done for data sector %u, expected %u\n", k, h->done);
    }
    ++h->done;
    h->last_status = status;
}

static void TestPlanned(void *context, const AxHeader *header, const AxPlan *plan)
{
    (void)header;
    ((TestHooks *)context)->planned_bytes = (unsigned)plan->bytes;
}

static TestHooks hook_state;
static AxHooks hooks;
static AxWork work;
static AxResult result;
static char dir[200];
static char source_name[240];
static char copy_name[240];
static char missing_name[240];   /* never created */
static char uncreated_name[240]; /* a transfer that fails must not create it */
static unsigned char file_bytes[600];

static void NewHooks(unsigned break_at)
{
    memset(&hook_state, 0, sizeof hook_state);
    hook_state.break_at = break_at;
    hooks.context = &hook_state;
    hooks.planned = TestPlanned;
    hooks.sector_done = TestSectorDone;
    hooks.break_requested = TestBreak;
    hooks.file_error = NULL;
    hooks.bytes_kept = NULL;
}

/* Writes `size` seeded bytes (size up to 600) to the source file; sizes above that repeat
   them. */
static void MakeSource(unsigned long size, unsigned long file_seed)
{
    FILE *f = fopen(source_name, "wb");
    unsigned i;
    unsigned long left = size;
    size_t n;

    seed = file_seed;
    for (i = 0; i < sizeof file_bytes; ++i) {
        file_bytes[i] = NextByte();
    }
    if (f == NULL) {
        printf("cannot create %s\n", source_name);
        exit(2);
    }
    while (left > 0) {
        n = left > sizeof file_bytes ? sizeof file_bytes : (size_t)left;
        if (fwrite(file_bytes, 1, n, f) != n) {
            printf("cannot write %s\n", source_name);
            exit(2);
        }
        left -= n;
    }
    fclose(f);
}

/* 1 when the copy holds exactly the first `size` (at most 600) bytes of the source. */
static int CopyMatches(unsigned size)
{
    static unsigned char back[601];
    FILE *f = fopen(copy_name, "rb");
    size_t got;

    if (f == NULL) {
        return 0;
    }
    got = fread(back, 1, sizeof back, f);
    fclose(f);
    return got == size && memcmp(back, file_bytes, size) == 0;
}

static int FileExists(const char *name)
{
    FILE *f = fopen(name, "rb");

    if (f == NULL) {
        return 0;
    }
    fclose(f);
    return 1;
}

static void TestWriteSmallFiles(void)
{
    static const unsigned sizes[] = {0, 3, 100, 256, 300, 512};
    unsigned i;
    unsigned size;
    unsigned char *s19;
    unsigned char *s20;
    unsigned char *header;
    char expected[16];

    for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        size = sizes[i];
        MakeSource(size, 100 + size);
        NewDisk();
        NewHooks(999);
        AxWriteDataDisk(&work, &axdisk, source_name, &hooks, &result);
        CHECK_EQ(result.outcome, AX_DONE);
        CHECK_EQ(result.bytes, size);
        CHECK_EQ(result.crc, AxCrcBlock(&table, 0, file_bytes, size));
        CHECK_EQ(result.errors, 0);
        CHECK_EQ(hook_state.planned_bytes, size);
        /* Data sectors in order from 19, one more after the full ones, the header last. */
        CHECK_EQ(disk.writes, size / 256 + 2);
        CHECK_EQ(disk.write_log[0], 19);
        CHECK_EQ(disk.write_log[disk.writes - 1], AX_HEADER_SECTOR);
        CHECK(!disk.order_broken);
        CHECK_EQ(result.sectors_written, size / 256 + 1);
        CHECK_EQ(hook_state.done, size / 256 + 1);
        /* Only files with a full sector look for a break. */
        CHECK_EQ(hook_state.asked, size / 256);

        header = Slot(&disk, AX_HEADER_SECTOR, 0);
        sprintf(expected, "%-6u%-9u", AxCrcBlock(&table, 0, file_bytes, size), size);
        CHECK(header != NULL && memcmp(header, expected, 15) == 0);
        CHECK(result.header_read_back);
        CHECK_EQ(result.header.count, size);

        s19 = Slot(&disk, 19, 0);
        s20 = Slot(&disk, 20, 0);
        CHECK(s19 != NULL);
        if (s19 == NULL) {
            continue;
        }
        if (size < 256) {
            /* The file's bytes, then the zero bytes the buffer started with. */
            CHECK(memcmp(s19, file_bytes, size) == 0);
            CHECK(size == 255 || (s19[size] == 0 && s19[255] == 0));
        } else {
            CHECK(memcmp(s19, file_bytes, 256) == 0);
            CHECK(s20 != NULL);
            if (s20 == NULL) {
                continue;
            }
            if (size == 256) {
                CHECK(memcmp(s20, s19, 256) == 0); /* the last full sector again */
            } else if (size == 300) {
                /* The last 44 bytes, then bytes 44-255 of the first sector. */
                CHECK(memcmp(s20, file_bytes + 256, 44) == 0);
                CHECK(memcmp(s20 + 44, file_bytes + 44, 212) == 0);
            }
        }

        /* And back again through the reader. */
        NewHooks(999);
        disk.reads = 0;
        AxReadDataDisk(&work, &axdisk, copy_name, &hooks, &result);
        CHECK_EQ(result.outcome, AX_DONE);
        CHECK_EQ(result.header.count, size);
        CHECK_EQ(result.header.crc, AxCrcBlock(&table, 0, file_bytes, size));
        CHECK_EQ(result.crc, AxCrcBlock(&table, 0, file_bytes, size));
        CHECK_EQ(result.bytes, size);
        CHECK(result.file_closed);
        CHECK(CopyMatches(size));
        /* The header, then only the sectors that hold bytes of the file. */
        CHECK_EQ(disk.reads, 1 + (size + 255) / 256);
        CHECK_EQ(disk.read_log[0], AX_HEADER_SECTOR);
    }
}

static void TestWriteRefusals(void)
{
    /* Above 175000 bytes: refused before any write; 175000 itself goes. */
    MakeSource(175001ul, 1);
    NewDisk();
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_FILE_TOO_BIG);
    CHECK_EQ(disk.writes, 0);

    MakeSource(175000ul, 1);
    NewDisk();
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_DONE);
    CHECK_EQ(result.bytes, 175000ul);
    CHECK_EQ(disk.writes, 685);
    CHECK_EQ(disk.next_data, 703); /* the last data sector: 702, track 38 sector 18 */
    CHECK(!disk.order_broken);

    /* No such file. */
    NewDisk();
    AxWriteDataDisk(&work, &axdisk, missing_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_FILE_NOT_OPENED);
    CHECK_EQ(disk.writes, 0);

    /* The drive says no before anything is touched. */
    MakeSource(300, 2);
    NewDisk();
    disk.check_outcome = AX_WRITE_PROTECTED;
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_WRITE_PROTECTED);
    CHECK_EQ(disk.writes + disk.reads, 0);
    NewDisk();
    disk.check_outcome = AX_DISK_NOT_READY;
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_DISK_NOT_READY);
    CHECK_EQ(result.code, 138);
    CHECK_EQ(disk.writes + disk.reads, 0);
}

static void TestWriteBreakAndErrors(void)
{
    /* A break before the first full sector writes nothing. */
    MakeSource(600, 3);
    NewDisk();
    NewHooks(0);
    AxWriteDataDisk(&work, &axdisk, source_name, &hooks, &result);
    CHECK_EQ(result.outcome, AX_BROKEN_OFF);
    CHECK_EQ(disk.writes, 0);
    CHECK_EQ(result.bytes, 0);
    CHECK_EQ(result.crc, 0);

    /* A break before the second: the first is written, the header is not. */
    NewDisk();
    NewHooks(1);
    AxWriteDataDisk(&work, &axdisk, source_name, &hooks, &result);
    CHECK_EQ(result.outcome, AX_BROKEN_OFF);
    CHECK_EQ(disk.writes, 1);
    CHECK_EQ(disk.write_log[0], 19);
    CHECK_EQ(result.sectors_written, 1);
    CHECK_EQ(result.bytes, 256);
    CHECK(Slot(&disk, AX_HEADER_SECTOR, 0) == NULL);

    /* A failed sector write is counted and the transfer goes on to the header. */
    NewDisk();
    NewHooks(999);
    disk.failing_sector = 20;
    AxWriteDataDisk(&work, &axdisk, source_name, &hooks, &result);
    CHECK_EQ(result.outcome, AX_DONE);
    CHECK_EQ(result.errors, 1);
    CHECK_EQ(result.last_error, 144);
    CHECK_EQ(disk.writes, 4);
    CHECK(Slot(&disk, AX_HEADER_SECTOR, 0) != NULL);
}

static void PutHeader(const char *first15)
{
    unsigned char *h = Slot(&disk, AX_HEADER_SECTOR, 1);

    memset(h, 'X', AX_SECTOR_BYTES);
    memcpy(h, first15, 15);
}

static void TestReadFailures(void)
{
    unsigned char *s;

    /* The header cannot be read: no file is created. */
    NewDisk();
    disk.failing_sector = AX_HEADER_SECTOR;
    AxReadDataDisk(&work, &axdisk, uncreated_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_HEADER_UNREADABLE);
    CHECK_EQ(result.code, 144);
    CHECK(!FileExists(uncreated_name));

    /* A count no transfer writes: no file is created, nothing past the header is read. */
    NewDisk();
    PutHeader("1     175001   ");
    AxReadDataDisk(&work, &axdisk, uncreated_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_COUNT_OUT_OF_RANGE);
    CHECK_EQ(disk.reads, 1);
    CHECK(!FileExists(uncreated_name));
    NewDisk();
    PutHeader("1     -1       ");
    AxReadDataDisk(&work, &axdisk, copy_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_COUNT_OUT_OF_RANGE);

    /* Fields with no number: 0 and 0, an empty file, no data sector read. */
    NewDisk();
    PutHeader("XXXXXXXXXXXXXXX");
    AxReadDataDisk(&work, &axdisk, copy_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_DONE);
    CHECK_EQ(result.header.crc, 0);
    CHECK_EQ(result.header.count, 0);
    CHECK_EQ(disk.reads, 1);
    CHECK(CopyMatches(0));

    /* The drive does not answer. */
    NewDisk();
    disk.check_outcome = AX_DISK_NOT_READY;
    AxReadDataDisk(&work, &axdisk, copy_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_DISK_NOT_READY);
    CHECK_EQ(disk.reads, 0);

    /* A bad data sector: counted, shown, its bytes written all the same. */
    MakeSource(300, 4);
    NewDisk();
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    disk.failing_sector = 20;
    NewHooks(999);
    AxReadDataDisk(&work, &axdisk, copy_name, &hooks, &result);
    CHECK_EQ(result.outcome, AX_DONE);
    CHECK_EQ(result.errors, 1);
    CHECK_EQ(hook_state.last_status, 144);
    CHECK(CopyMatches(300));

    /* A break: the file holds the sectors read so far. */
    disk.failing_sector = 0;
    MakeSource(600, 5);
    NewDisk();
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    NewHooks(1);
    AxReadDataDisk(&work, &axdisk, copy_name, &hooks, &result);
    CHECK_EQ(result.outcome, AX_BROKEN_OFF);
    CHECK_EQ(result.bytes, 256);
    CHECK(CopyMatches(256));

    /* A damaged byte shows in the CRC beside the header's. */
    NewDisk();
    AxWriteDataDisk(&work, &axdisk, source_name, NULL, &result);
    s = Slot(&disk, 21, 0);
    CHECK(s != NULL);
    if (s != NULL) {
        s[10] ^= 1;
    }
    AxReadDataDisk(&work, &axdisk, copy_name, NULL, &result);
    CHECK_EQ(result.outcome, AX_DONE);
    CHECK(result.crc != (unsigned)result.header.crc);
    CHECK_EQ(result.header.crc, AxCrcBlock(&table, 0, file_bytes, 600));
}

int main(int argc, char **argv)
{
    if (argc < 2 || strlen(argv[1]) > 180) {
        printf("usage: core_test SCRATCH_DIRECTORY\n");
        return 2;
    }
    strcpy(dir, argv[1]);
    sprintf(source_name, "%s/source.bin", dir);
    sprintf(copy_name, "%s/copy.bin", dir);
    sprintf(missing_name, "%s/missing.bin", dir);
    sprintf(uncreated_name, "%s/uncreated.bin", dir);
    if (FileExists(missing_name) || FileExists(uncreated_name)) {
        printf("%s is not empty\n", dir);
        return 2;
    }

    TestCrc();
    TestCrcBlockAgreesWithReference();
    TestHeaderEncode();
    TestHeaderParse();
    TestLayout();
    TestFrontHelpers();
    TestWriteSmallFiles();
    TestWriteRefusals();
    TestWriteBreakAndErrors();
    TestReadFailures();

    if (failures != 0) {
        printf("%u checks failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
