/* The two transfers between a data disk and a file, with no Atari I/O of their own: the data
   disk is an AxDisk (the Atari's drives through the OS, or an image file in the host tests),
   the file goes through stdio (DOS files on the Atari, host files in the tests). */
#ifndef AX_TRANSFER_H
#define AX_TRANSFER_H

#include <stdio.h>

#include "ax_crc.h"
#include "ax_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a transfer ended with. */
typedef enum AxOutcome {
    AX_DONE = 0,           /* every step ran; sector failures are counted in `errors` */
    AX_DISK_NOT_READY,     /* the drive did not answer (code: OS status); nothing touched */
    AX_NOT_DOUBLE_DENSITY, /* the disk has no 256-byte sectors; nothing touched */
    AX_WRITE_PROTECTED,    /* nothing written */
    AX_HEADER_UNREADABLE,  /* the header sector failed (code); no file created */
    AX_COUNT_OUT_OF_RANGE, /* the header's count is not 0-175000; no file created */
    AX_FILE_NOT_OPENED,    /* code: OS status; nothing written anywhere */
    AX_FILE_TOO_BIG,       /* more than 175000 bytes; nothing written to the disk */
    AX_FILE_READ_FAILED,   /* reading the file broke off; the disk keeps its old header */
    AX_FILE_WRITE_FAILED,  /* writing the file broke off; it holds `bytes` bytes (see
                              `file_closed`) */
    AX_BROKEN_OFF          /* the user broke off; see `bytes` and `sectors_written` (code:
                              reading, a close of the file that failed) */
} AxOutcome;

/* A data disk. Sectors are Atari sector numbers (1-720), 256 bytes each, as the Atari sees
   them. Each call returns 0 or the OS status code of its failure (1-255); a failed read leaves
   in the buffer whatever the drive delivered. */
typedef struct AxDisk {
    void *context;
    unsigned char (*read)(void *context, unsigned sector, unsigned char *buffer);
    unsigned char (*write)(void *context, unsigned sector, const unsigned char *buffer);
    /* Optional (may be NULL): asked once before a transfer touches the disk, `writing` 1 for a
       transfer onto it. Returns AX_DONE when the disk may be used, else AX_DISK_NOT_READY,
       AX_NOT_DOUBLE_DENSITY or AX_WRITE_PROTECTED with the OS status code in *code. */
    AxOutcome (*check)(void *context, int writing, unsigned char *code);
} AxDisk;

/* The front's part in a transfer; every member may be NULL, and so may the pointer to it. */
typedef struct AxHooks {
    void *context;
    /* Before the data sectors: the header found (reading) or NULL (writing), and the plan. */
    void (*planned)(void *context, const AxHeader *header, const AxPlan *plan);
    /* After each data sector, k from 0: its Atari sector number and status (0 = good). */
    void (*sector_done)(void *context, unsigned k, unsigned sector, unsigned char status);
    /* Asked before each data sector; non-zero breaks the transfer off there. */
    int (*break_requested)(void *context);
    /* The OS status code of the stdio call that just failed. */
    unsigned char (*file_error)(void *context);
    /* After a write to `file` that failed, of which stdio reported `written` bytes written: how
       many of its bytes the file took. When NULL, `written`. */
    size_t (*bytes_kept)(void *context, FILE *file, size_t written);
} AxHooks;

typedef struct AxResult {
    AxOutcome outcome;
    unsigned char code;             /* OS status code behind the outcome, 0 if none */
    unsigned errors;                /* sectors that failed (data, the one after, the header) */
    unsigned last_error;            /* status code of the last failed sector, 0 if none */
    unsigned crc;                   /* CRC-16 of the bytes moved */
    unsigned long bytes;            /* bytes moved; reading: the bytes the file took */
    unsigned long file_bytes;       /* writing: the file's length (over 175000: how far counted) */
    unsigned sectors_written;       /* writing: data sectors written so far */
    AxHeader header;                /* reading: as found; writing: as read back after writing */
    unsigned char header_status;    /* status of the header read or write, 0 = good */
    unsigned char header_read_back; /* writing: 1 when `header` was read back */
    /* Reading: 1 when the file was closed without a failure. When its close failed, the file
       holds at most `bytes` bytes. */
    unsigned char file_closed;
} AxResult;

/* The working state of one transfer: the CRC table and the sector buffer (about 800 bytes,
   kept out of the 6502's small stack). */
typedef struct AxWork {
    AxCrcTable table;
    unsigned char buffer[AX_SECTOR_BYTES];
} AxWork;

/* Data disk to file: reads the header, creates `file_name` (emptying an existing file), copies
   the header's count of bytes from the data sectors into it and computes their CRC. A failed
   data sector is counted and its bytes are written all the same. The disk is only read. When
   writing the file fails, `bytes` counts what the file took of the failed write too (a DOS
   keeps the part that fitted on a full disk), and the CRC covers those bytes. The file is
   written one call a sector without a buffer in between (cc65's stdio has none; the host's is
   turned off), so that what a write reports taken is in the file. */
void AxReadDataDisk(AxWork *work, const AxDisk *disk, const char *file_name, const AxHooks *hooks,
                    AxResult *result);

/* File to data disk: refuses a file above 175000 bytes before anything is written (the file
   is read through once to count it), then writes the data sectors from sector 19 in order,
   the sector after them (the last R bytes over what the buffer held: the last full sector, or
   zero bytes for a file under 256 bytes) and the header sector last, so that a transfer broken
   off leaves the old header. A failed sector is counted and the transfer goes on. */
void AxWriteDataDisk(AxWork *work, const AxDisk *disk, const char *file_name, const AxHooks *hooks,
                     AxResult *result);

#ifdef __cplusplus
}
#endif

#endif
