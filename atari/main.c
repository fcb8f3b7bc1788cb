/* ATXFER: the interactive front on the Atari's 40x24 text screen. Asks for the data disk's
   drive, the direction and the Atari file, shows every data sector as it goes and ends with
   the CRC-16 and byte count found beside the header's. ESC at any question leaves the disks
   untouched; ESC during a transfer breaks it off before the next data sector. */
#include <atari.h>
#include <conio.h>
#include <stdio.h>
#include <string.h>

#include "atari_io.h"
#include "core/ax_front.h"

/* Rows of the screen. */
#define ROW_TITLE 0
#define ROW_DRIVE 2
#define ROW_CHOICE_R 4
#define ROW_CHOICE_W 5
#define ROW_DIRECTION 6
#define ROW_FILE 8
#define ROW_PLAN 10    /* two rows: what the header or the file says, where it ends */
#define ROW_SECTOR 13  /* the data sector just done */
#define ROW_ERRORS 14  /* two rows: the count of failed sectors, the last code */
#define ROW_SUMMARY 16 /* four rows */
#define ROW_MESSAGE 20 /* three rows: what failed, its OS code, what the disks hold */
#define ROW_PROMPT 23
#define SCREEN_WIDTH 40
#define DEFAULT_DRIVE 2
#define NAME_SIZE 23 /* a typed name stays beside its prompt on one row */

static char line[SCREEN_WIDTH + 1];

static void ClearRow(unsigned char row)
{
    cclearxy(0, row, SCREEN_WIDTH);
    gotoxy(0, row);
}

static void PutRow(unsigned char row, const char *text)
{
    ClearRow(row);
    cputs(text);
}

static void ClearRows(unsigned char from, unsigned char to)
{
    for (; from <= to; ++from) {
        ClearRow(from);
    }
}

/* Reads a line at the cursor, echoing it; DELETE takes back a character. Returns 0 when ESC
   was pressed. */
static int ReadLine(char *buffer, unsigned char size)
{
    unsigned char n = 0;
    char c;

    cursor(1);
    for (;;) {
        c = cgetc();
        if (c == CH_ESC) {
            cursor(0);
            return 0;
        }
        if (c == CH_ENTER) {
            break;
        }
        if (c == CH_DEL) {
            if (n > 0) {
                --n;
                gotox(wherex() - 1);
                cputc(' ');
                gotox(wherex() - 1);
            }
        } else if (n + 1 < size && c >= ' ' && c < CH_DEL) {
            buffer[n++] = c;
            cputc(c);
        }
    }
    buffer[n] = '\0';
    cursor(0);
    return 1;
}

/* What a transfer shows while it runs. */

static AxResult result;
static unsigned shown_errors;

static void ShowPlan(void *context, const AxHeader *header, const AxPlan *plan)
{
    (void)context;
    if (header != NULL) {
        sprintf(line, "crc16 = %ld  # of bytes = %ld", header->crc, header->count);
        PutRow(ROW_PLAN, line);
        sprintf(line, "Read to track %u sector # %u", plan->x_track, plan->y_sectors);
    } else {
        sprintf(line, "File size = %lu", plan->bytes);
        PutRow(ROW_PLAN, line);
        sprintf(line, "This goes to track %u plus %u sectors.", plan->x_track, plan->y_sectors);
    }
    PutRow(ROW_PLAN + 1, line);
}

static void ShowSector(void *context, unsigned k, unsigned sector, unsigned char status)
{
    unsigned track;
    unsigned in_track;

    (void)context;
    (void)k;
    AxSectorPosition(sector, &track, &in_track);
    sprintf(line, "Track = %2u  Sector = %2u  ", track, in_track);
    PutRow(ROW_SECTOR, line);
    if (status == 0) {
        cputs("OK");
        return;
    }
    sprintf(line, "Error %u", status);
    cputs(line);
    ++shown_errors;
    sprintf(line, "Errors so far: %u", shown_errors);
    PutRow(ROW_ERRORS, line);
    sprintf(line, "Last: %u %s", status, AxOsErrorText(status));
    PutRow(ROW_ERRORS + 1, line);
}

/* ESC breaks off; any other key is thrown away, as are those left when the transfer ends. */
static int EscPressed(void *context)
{
    (void)context;
    return kbhit() && cgetc() == CH_ESC;
}

static const AxHooks kHooks = {NULL, ShowPlan, ShowSector, EscPressed, NULL, NULL};

/* Its own buffer: the text of the row after it may be waiting in `line`. */
static void ShowCode(unsigned char row, unsigned char code)
{
    static char code_line[SCREEN_WIDTH + 1];

    if (code != 0) {
        sprintf(code_line, "Error %u: %s", code, AxOsErrorText(code));
        PutRow(row, code_line);
    }
}

static void ShowMessage(const char *what, unsigned char code, const char *left)
{
    PutRow(ROW_MESSAGE, what);
    ShowCode(ROW_MESSAGE + 1, code);
    PutRow(ROW_MESSAGE + 2, left);
}

static void ShowComparison(int writing)
{
    sprintf(line, "There were %u errors.", result.errors);
    PutRow(ROW_SUMMARY, line);
    if (writing) {
        sprintf(line, "CRC16 = %u  byte count = %lu", result.crc, result.bytes);
        PutRow(ROW_SUMMARY + 1, line);
        if (!result.header_read_back) {
            PutRow(ROW_SUMMARY + 2, "The header does not read back.");
            return;
        }
        if (result.header.crc < 0 || result.header.crc > 65535L || result.header.count < 0 ||
            result.header.count > (long)AX_MAX_FILE_BYTES) {
            /* Not what a write leaves (the old header stayed, say); its numbers need not fit
               the row. */
            PutRow(ROW_SUMMARY + 2, "Header reads back as no transfer.");
        } else {
            sprintf(line, "Header reads crc16 %ld, %ld bytes", result.header.crc,
                    result.header.count);
            PutRow(ROW_SUMMARY + 2, line);
        }
    } else {
        sprintf(line, "crc16 %6u   should be %ld", result.crc, result.header.crc);
        PutRow(ROW_SUMMARY + 1, line);
        sprintf(line, "bytes %6lu   should be %ld", result.bytes, result.header.count);
        PutRow(ROW_SUMMARY + 2, line);
    }
    if (result.header.crc == (long)result.crc && result.header.count == (long)result.bytes &&
        result.errors == 0) {
        PutRow(ROW_SUMMARY + 3, "They agree.");
    } else {
        PutRow(ROW_SUMMARY + 3, "They DIFFER: the copy is not sound.");
    }
}

static void ShowResult(int writing)
{
    switch (result.outcome) {
    case AX_DONE:
        ShowComparison(writing);
        if (writing && result.header_status != 0) {
            ShowMessage("The header sector was not written:", result.header_status,
                        "the PC will not find this file.");
        }
        break;
    case AX_DISK_NOT_READY:
        ShowMessage("The data disk's drive does not answer.", result.code,
                    "Nothing was read or written.");
        break;
    case AX_NOT_DOUBLE_DENSITY:
        ShowMessage("No double-density disk in the drive.", 0, "Nothing was read or written.");
        break;
    case AX_WRITE_PROTECTED:
        ShowMessage("The data disk is write-protected.", 0, "Nothing was written.");
        break;
    case AX_HEADER_UNREADABLE:
        ShowMessage("The header sector cannot be read.", result.code, "No file was created.");
        break;
    case AX_COUNT_OUT_OF_RANGE:
        /* Any count a header can spell fits: at most 11 characters. */
        sprintf(line, "count %ld is not 0 to 175000.", result.header.count);
        PutRow(ROW_MESSAGE, "The header holds no transfer: its byte");
        PutRow(ROW_MESSAGE + 1, line);
        PutRow(ROW_MESSAGE + 2, "No file was created.");
        break;
    case AX_FILE_NOT_OPENED:
        if (writing) {
            ShowMessage("The Atari file cannot be opened.", result.code, "Nothing was written.");
        } else {
            ShowMessage("The Atari file cannot be created.", result.code,
                        "The data disk was only read.");
        }
        break;
    case AX_FILE_TOO_BIG:
        ShowMessage("This file is too big", 0, "(over 175000 bytes). Nothing written.");
        break;
    case AX_FILE_READ_FAILED:
        ShowMessage("Reading the Atari file failed.", result.code,
                    "The data disk keeps its old header.");
        break;
    case AX_FILE_WRITE_FAILED:
        /* After a close that failed too, DOS may not have kept all it took. */
        sprintf(line,
                result.file_closed ? "It holds the first %lu bytes only."
                                   : "It holds at most the first %lu bytes.",
                result.bytes);
        ShowMessage("Writing the Atari file failed.", result.code, line);
        break;
    case AX_BROKEN_OFF:
        if (writing) {
            sprintf(line, "Broken off after %u data sectors.", result.sectors_written);
            ShowMessage(line, 0, "The data disk keeps its old header.");
        } else {
            /* The code is that of a close that failed. */
            sprintf(line,
                    result.file_closed ? "The file holds the first %lu bytes."
                                       : "It holds at most the first %lu bytes.",
                    result.bytes);
            ShowMessage("Broken off.", result.code, line);
        }
        break;
    }
}

/* One transfer from the first question to the summary. Returns 0 when the user leaves. */
static int OneTransfer(void)
{
    char typed[NAME_SIZE];
    char name[NAME_SIZE + 3];
    unsigned char drive;
    int writing;
    char c;

    clrscr();
    PutRow(ROW_TITLE, "ATXFER  data disk <-> Atari file");
    for (;;) {
        PutRow(ROW_DRIVE, "Data disk drive (D1:-D4:) [D2:] ? ");
        if (!ReadLine(typed, 5)) {
            return 0;
        }
        drive = AxParseDrive(typed, DEFAULT_DRIVE);
        if (drive != 0) {
            break;
        }
        PutRow(ROW_MESSAGE, "Type a drive 1 to 4, or RETURN for D2:");
    }
    ClearRow(ROW_MESSAGE);

    PutRow(ROW_CHOICE_R, "R  data disk to Atari file");
    PutRow(ROW_CHOICE_W, "W  Atari file to data disk");
    PutRow(ROW_DIRECTION, "Direction (R/W) ? ");
    cursor(1);
    do {
        c = cgetc();
        if (c == CH_ESC) {
            cursor(0);
            return 0;
        }
    } while (c != 'R' && c != 'r' && c != 'W' && c != 'w');
    cursor(0);
    writing = c == 'W' || c == 'w';
    cputc(writing ? 'W' : 'R');

    for (;;) {
        PutRow(ROW_FILE, writing ? "File to write ? " : "File to create ? ");
        if (!ReadLine(typed, sizeof typed)) {
            return 0;
        }
        if (!AxNormaliseFileName(typed, name, sizeof name)) {
            PutRow(ROW_MESSAGE, "Type a file name such as D1:GAME.COM");
            continue;
        }
        if (AxFileDrive(name) == drive) {
            PutRow(ROW_MESSAGE, "The file cannot be on the data disk.");
            continue;
        }
        break;
    }
    ClearRow(ROW_MESSAGE);

    shown_errors = 0;
    if (writing) {
        AtariWriteDataDisk(drive, name, &kHooks, &result);
    } else {
        AtariReadDataDisk(drive, name, &kHooks, &result);
    }
    /* A key pressed during the transfer was for it, even one that came too late to break it
       off: none may answer the question after the summary, which would clear it unseen. */
    while (kbhit()) {
        cgetc();
    }
    ShowResult(writing);
    return 1;
}

/* Says that nothing was done and waits for a key. */
static void Cancelled(void)
{
    ClearRows(ROW_MESSAGE, ROW_PROMPT);
    PutRow(ROW_MESSAGE, "Cancelled: nothing read or written.");
}

int main(void)
{
    char c;

    for (;;) {
        if (!OneTransfer()) {
            Cancelled();
        }
        PutRow(ROW_PROMPT, "RETURN: another transfer  ESC: leave");
        do {
            c = cgetc();
        } while (c != CH_ENTER && c != CH_ESC);
        if (c == CH_ESC) {
            break;
        }
    }
    clrscr();
    return 0;
}
