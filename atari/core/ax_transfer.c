/*
 * Copies a data disk into a file, or a file onto a data disk, one sector at a time through the
 * single buffer in AxWork. The disk is reached through the callbacks in AxDisk and the file
 * through stdio, while optional hooks report progress, ask for a break and supply error codes.
 * Both directions clear the result and build the CRC table, then check the disk; the CRC and byte
 * count grow in the result as the sectors pass. Reading takes the length from the header before it
 * creates the file. Writing counts the file first and writes the header last, once the CRC is
 * known.
 */
#include "ax_transfer.h"

#include <stdio.h>
#include <string.h>

/* Stands in for a NULL `hooks`, so that the code below tests only the single members. */
static const AxHooks kNoHooks = {NULL, NULL, NULL, NULL, NULL, NULL};

/* Has to run before anything is recorded, as it wipes the whole result; the zeroed crc is also the
   CRC's initial value. */
static void Begin(AxWork *work, AxResult *result)
{
    memset(result, 0, sizeof *result);
    AxBuildCrcTable(&work->table);
    memset(work->buffer, 0, sizeof work->buffer);
}

/* Only records the outcome: the caller still has to close its file and return. */
static void Stop(AxResult *result, AxOutcome outcome, unsigned char code)
{
    result->outcome = outcome;
    result->code = code;
}

static unsigned char FileError(const AxHooks *hooks)
{
    return hooks->file_error != NULL ? hooks->file_error(hooks->context) : 0;
}

static size_t BytesKept(const AxHooks *hooks, FILE *file, size_t written)
{
    return hooks->bytes_kept != NULL ? hooks->bytes_kept(hooks->context, file, written) : written;
}

/* Creates the file a read writes, with no stdio buffer between its writes and the file. */
static FILE *CreateFile(const char *file_name)
{
    FILE *file = fopen(file_name, "wb");

#ifndef __CC65__
    if (file != NULL) {
        /* With a buffer, a failure could show up only at a later write or at fclose, after the
           bytes had been counted and folded. */
        setvbuf(file, NULL, _IONBF, 0);
    }
#endif
    return file;
}

/* Closes the file a read wrote; `file_closed` says whether it closed without a failure. */
static void CloseCreated(FILE *file, AxResult *result)
{
    result->file_closed = fclose(file) == 0;
}

static int BreakRequested(const AxHooks *hooks)
{
    return hooks->break_requested != NULL && hooks->break_requested(hooks->context);
}

static void CountStatus(AxResult *result, unsigned char status)
{
    /* A good status does not clear an earlier failure, so last_error stays that of the latest
       sector that failed. */
    if (status != 0) {
        ++result->errors;
        result->last_error = status;
    }
}

static void SectorDone(const AxHooks *hooks, unsigned k, unsigned char status)
{
    if (hooks->sector_done != NULL) {
        hooks->sector_done(hooks->context, k, AxDataSector(k), status);
    }
}

/* Asks the disk whether it may be used; 0 when it may not (the result says why). */
static int DiskUsable(const AxDisk *disk, int writing, AxResult *result)
{
    /* Stays 0 if the check refuses without setting a code. */
    unsigned char code = 0;
    AxOutcome outcome;

    if (disk->check == NULL) {
        return 1;
    }
    outcome = disk->check(disk->context, writing, &code);
    if (outcome != AX_DONE) {
        Stop(result, outcome, code);
        return 0;
    }
    return 1;
}

void AxReadDataDisk(AxWork *work, const AxDisk *disk, const char *file_name, const AxHooks *hooks,
                    AxResult *result)
{
    AxPlan plan;
    FILE *file;
    unsigned k;
    size_t take;
    size_t written;
    unsigned char status;

    if (hooks == NULL) {
        hooks = &kNoHooks;
    }
    Begin(work, result);
    if (!DiskUsable(disk, 0, result)) {
        return;
    }
    status = disk->read(disk->context, AX_HEADER_SECTOR, work->buffer);
    result->header_status = status;
    if (status != 0) {
        Stop(result, AX_HEADER_UNREADABLE, status);
        return;
    }
    AxParseHeader(work->buffer, &result->header);
    /* The sign is tested before the cast, which would turn a negative count into a huge one. A
       count field without a number reads as 0 and passes, giving an empty file. */
    if (result->header.count < 0 || !AxPlanFile((unsigned long)result->header.count, &plan)) {
        Stop(result, AX_COUNT_OUT_OF_RANGE, 0);
        return;
    }
    if (hooks->planned != NULL) {
        hooks->planned(hooks->context, &result->header, &plan);
    }
    /* "wb" empties an existing file of that name, so this waits until the disk, the header and the
       count have been accepted. */
    file = CreateFile(file_name);
    if (file == NULL) {
        Stop(result, AX_FILE_NOT_OPENED, FileError(hooks));
        return;
    }
    /* 600 bytes take two rounds of 256 and one of 88. */
    for (k = 0; k <= plan.full_sectors; ++k) {
        /* The sector after the full ones is read only when it holds bytes of the file. */
        if (k == plan.full_sectors && plan.remainder == 0) {
            break;
        }
        /* A break is asked for only ahead of a full sector, so the closing part sector is still
           copied. */
        if (k < plan.full_sectors && BreakRequested(hooks)) {
            CloseCreated(file, result);
            Stop(result, AX_BROKEN_OFF, result->file_closed ? 0 : FileError(hooks));
            return;
        }
        /* A failed read does not end the transfer: whatever the buffer holds goes into the file
           and the CRC, so that later sectors keep their place in the file. */
        status = disk->read(disk->context, AxDataSector(k), work->buffer);
        CountStatus(result, status);
        SectorDone(hooks, k, status);
        take = k < plan.full_sectors ? AX_SECTOR_BYTES : plan.remainder;
        written = fwrite(work->buffer, 1, take, file);
        if (written != take) {
            /* The error code is fetched first, since a further file call could replace it, and the
               kept count while the file is still open. */
            Stop(result, AX_FILE_WRITE_FAILED, FileError(hooks));
            written = BytesKept(hooks, file, written);
            /* The hook's count is held to what was offered, so that the CRC does not run past this
               sector's bytes. */
            if (written > take) {
                written = take;
            }
            /* Folds only the bytes the file kept, so that crc and bytes describe the shortened
               file. */
            result->crc = AxCrcBlock(&work->table, result->crc, work->buffer, written);
            result->bytes += written;
            CloseCreated(file, result);
            return;
        }
        result->crc = AxCrcBlock(&work->table, result->crc, work->buffer, take);
        result->bytes += take;
    }
    CloseCreated(file, result);
    /* A failed close turns even a complete copy into a write failure. */
    if (!result->file_closed) {
        Stop(result, AX_FILE_WRITE_FAILED, FileError(hooks));
        return;
    }
    /* Done means that the copy ran to its end; sectors that failed on the way show in `errors`. */
    Stop(result, AX_DONE, 0);
}

/* Reads the whole file once to learn its length, stopping as soon as it passes 175000 bytes.
   Returns 0 when the file could not be read (the result says why). */
static int CountFile(AxWork *work, const char *file_name, const AxHooks *hooks, AxResult *result)
{
    FILE *file;
    size_t got;

    file = fopen(file_name, "rb");
    if (file == NULL) {
        Stop(result, AX_FILE_NOT_OPENED, FileError(hooks));
        return 0;
    }
    do {
        got = fread(work->buffer, 1, AX_SECTOR_BYTES, file);
        /* The 684th full read brings the count to 175104 and ends the loop, so for a file over the
           limit file_bytes is not its full length. */
        result->file_bytes += got;
    } while (got == AX_SECTOR_BYTES && result->file_bytes <= AX_MAX_FILE_BYTES);
    /* A short read means either the end of the file or a failure, and only ferror tells them
       apart. */
    if (ferror(file)) {
        Stop(result, AX_FILE_READ_FAILED, FileError(hooks));
        fclose(file);
        return 0;
    }
    fclose(file);
    return 1;
}

void AxWriteDataDisk(AxWork *work, const AxDisk *disk, const char *file_name, const AxHooks *hooks,
                     AxResult *result)
{
    AxPlan plan;
    FILE *file;
    unsigned k;
    size_t take;
    unsigned char status;

    if (hooks == NULL) {
        hooks = &kNoHooks;
    }
    Begin(work, result);
    if (!DiskUsable(disk, 1, result)) {
        return;
    }
    if (!CountFile(work, file_name, hooks, result)) {
        return;
    }
    /* The length is settled before the first sector is written, so a file that is too big leaves
       the disk as it was. */
    if (!AxPlanFile(result->file_bytes, &plan)) {
        Stop(result, AX_FILE_TOO_BIG, 0);
        return;
    }
    if (hooks->planned != NULL) {
        /* There is no header yet in this direction, so the hook has to accept NULL for it. */
        hooks->planned(hooks->context, NULL, &plan);
    }
    file = fopen(file_name, "rb");
    if (file == NULL) {
        Stop(result, AX_FILE_NOT_OPENED, FileError(hooks));
        return;
    }
    /* The sector after the full ones gets the last R bytes over what the buffer holds. */
    memset(work->buffer, 0, sizeof work->buffer);
    /* 512 bytes write sectors 19, 20 and 21, the last repeating the buffer of sector 20; an empty
       file writes one sector of zeros. */
    for (k = 0; k <= plan.full_sectors; ++k) {
        take = k < plan.full_sectors ? AX_SECTOR_BYTES : plan.remainder;
        if (k < plan.full_sectors && BreakRequested(hooks)) {
            fclose(file);
            /* The header sector has not been written at this point, so it still describes the
               disk's earlier contents. */
            Stop(result, AX_BROKEN_OFF, 0);
            return;
        }
        /* With nothing left to take, fread is skipped and the buffer goes out unchanged. */
        if (take != 0 && fread(work->buffer, 1, take, file) != take) {
            /* The file shrank or a DOS read failed: the old header stays. */
            Stop(result, AX_FILE_READ_FAILED, FileError(hooks));
            fclose(file);
            return;
        }
        result->crc = AxCrcBlock(&work->table, result->crc, work->buffer, take);
        result->bytes += take;
        status = disk->write(disk->context, AxDataSector(k), work->buffer);
        CountStatus(result, status);
        /* Counts the attempts, failed writes included. */
        ++result->sectors_written;
        SectorDone(hooks, k, status);
    }
    fclose(file);

    /* The buffer can be reused for the header because the last data sector has been written. */
    AxEncodeHeader(result->crc, result->bytes, work->buffer);
    status = disk->write(disk->context, AX_HEADER_SECTOR, work->buffer);
    result->header_status = status;
    CountStatus(result, status);
    /* Reads the header back for the caller to compare. A failure here is not counted in `errors`;
       it only leaves header_read_back at 0. */
    if (disk->read(disk->context, AX_HEADER_SECTOR, work->buffer) == 0) {
        AxParseHeader(work->buffer, &result->header);
        result->header_read_back = 1;
    }
    Stop(result, AX_DONE, 0);
}
