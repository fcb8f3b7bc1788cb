#include "atari_io.h"

#include <atari.h>
#include <dio.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#define SIO_DISK_DEVICE 0x31
#define SIO_STATUS 0x53            /* 'S': four status bytes into DVSTAT */
#define SIO_READ_DATA 0x40         /* DSTATS before the call: data comes from the device */
#define SIO_TIMEOUT 15             /* seconds */
#define DRIVE_WRITE_PROTECTED 0x08 /* DVSTAT byte 0 */
#define DRIVE_DOUBLE_DENSITY 0x20

typedef struct AtariDrive {
    unsigned char drive; /* 1-4 */
    dhandle_t handle;    /* NULL until the check opened it */
} AtariDrive;

/* Asks the drive for its status through SIO; returns the OS status (1 = good, 128 and above a
   failure) and leaves the drive's status bytes in OS.dvstat. */
static unsigned char SioStatus(unsigned char drive)
{
    OS.dcb.ddevic = SIO_DISK_DEVICE;
    OS.dcb.dunit = drive;
    OS.dcb.dcomnd = SIO_STATUS;
    OS.dcb.dstats = SIO_READ_DATA;
    OS.dcb.dbuf = OS.dvstat;
    OS.dcb.dtimlo = SIO_TIMEOUT;
    OS.dcb.dbyt = 4;
    OS.dcb.daux = 0;
    asm("jsr $E459"); /* SIOV */
    return OS.dcb.dstats;
}

static AxOutcome DriveCheck(void *context, int writing, unsigned char *code)
{
    AtariDrive *d = (AtariDrive *)context;
    unsigned char status;

    status = SioStatus(d->drive);
    if (status >= 128) {
        *code = status;
        return AX_DISK_NOT_READY;
    }
    /* dio takes the sector size from its own status call when the handle opens. */
    if (d->handle != NULL) {
        dio_close(d->handle);
    }
    d->handle = dio_open((unsigned char)(d->drive - 1));
    if (d->handle == NULL) {
        *code = _oserror;
        return AX_DISK_NOT_READY;
    }
    if ((OS.dvstat[0] & DRIVE_DOUBLE_DENSITY) == 0 || dio_query_sectsize(d->handle) != 256) {
        *code = 0;
        return AX_NOT_DOUBLE_DENSITY;
    }
    if (writing && (OS.dvstat[0] & DRIVE_WRITE_PROTECTED) != 0) {
        *code = 144;
        return AX_WRITE_PROTECTED;
    }
    *code = 0;
    return AX_DONE;
}

static unsigned char DriveRead(void *context, unsigned sector, unsigned char *buffer)
{
    return dio_read(((AtariDrive *)context)->handle, sector, buffer);
}

/* Written with the drive's verify, as the PC side verifies its writes. */
static unsigned char DriveWrite(void *context, unsigned sector, const unsigned char *buffer)
{
    return dio_write_verify(((AtariDrive *)context)->handle, sector, buffer);
}

unsigned char AtariFileError(void *context)
{
    (void)context;
    return _oserror;
}

unsigned char __fastcall__ AtariIocbOfFd(int fd); /* atari_iocb.s */

/* cc65's fwrite gives 0 when the DOS call fails, whatever the DOS took of it: CIO leaves the
   count of bytes it moved in the file's IOCB. MyDOS keeps what fits in the last sector of a
   full disk, BW-DOS none. */
static size_t AtariBytesKept(void *context, FILE *file, size_t written)
{
    unsigned char iocb = AtariIocbOfFd(fileno(file));

    (void)context;
    if (iocb == 0xFF) {
        return written;
    }
    return OS.iocb[iocb >> 4].buflen;
}

static AxWork work; /* too big for the 6502's stack */

typedef void (*Transfer)(AxWork *, const AxDisk *, const char *, const AxHooks *, AxResult *);

static void Run(Transfer transfer, unsigned char drive, const char *file_name, const AxHooks *hooks,
                AxResult *result)
{
    AtariDrive d;
    AxDisk disk;
    AxHooks with_errors;

    if (hooks != NULL) {
        with_errors = *hooks;
    } else {
        memset(&with_errors, 0, sizeof with_errors);
    }
    if (with_errors.file_error == NULL) {
        with_errors.file_error = AtariFileError;
    }
    if (with_errors.bytes_kept == NULL) {
        with_errors.bytes_kept = AtariBytesKept;
    }
    d.drive = drive;
    d.handle = NULL;
    disk.context = &d;
    disk.read = DriveRead;
    disk.write = DriveWrite;
    disk.check = DriveCheck;
    transfer(&work, &disk, file_name, &with_errors, result);
    if (d.handle != NULL) {
        dio_close(d.handle);
    }
}

void AtariReadDataDisk(unsigned char drive, const char *file_name, const AxHooks *hooks,
                       AxResult *result)
{
    Run(AxReadDataDisk, drive, file_name, hooks, result);
}

void AtariWriteDataDisk(unsigned char drive, const char *file_name, const AxHooks *hooks,
                        AxResult *result)
{
    Run(AxWriteDataDisk, drive, file_name, hooks, result);
}
