/*
 * Turns typed answers into a drive number or a DOS file name, and OS status codes into short
 * texts. Both parsers trim blanks by moving two indexes towards each other, so the typed string
 * itself is never changed. An answer they cannot use gives 0, which the caller has to test before
 * going on.
 */
#include "ax_front.h"

#include <string.h>

static int IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

unsigned char AxParseDrive(const char *typed, unsigned char default_drive)
{
    size_t from = 0;
    size_t to = strlen(typed);
    unsigned char drive;

    while (from < to && IsBlank(typed[from])) {
        ++from;
    }
    while (to > from && IsBlank(typed[to - 1])) {
        --to;
    }
    if (from == to) {
        return default_drive;
    }
    if (Upper(typed[from]) == 'D') {
        ++from;
    }
    if (to > from && typed[to - 1] == ':') {
        --to;
    }
    /* Exactly one character may be left once the "D" and the colon are gone: "D:" leaves none and
       "D12" leaves two, so both give 0. */
    if (to != from + 1 || typed[from] < '0' || typed[from] > '9') {
        return 0;
    }
    drive = (unsigned char)(typed[from] - '0');
    return (drive >= AX_FIRST_DRIVE && drive <= AX_LAST_DRIVE) ? drive : 0;
}

int AxNormaliseFileName(const char *typed, char *out, size_t size)
{
    size_t from = 0;
    size_t to = strlen(typed);
    size_t n = 0;
    size_t i;

    while (from < to && IsBlank(typed[from])) {
        ++from;
    }
    while (to > from && IsBlank(typed[to - 1])) {
        --to;
    }
    if (from == to) {
        return 0;
    }
    if (memchr(typed + from, ':', to - from) == NULL) {
        /* Four bytes are the prefix and the terminating zero. */
        if (size < 4) {
            return 0;
        }
        memcpy(out, "D1:", 3);
        n = 3;
    }
    /* For "game.dat" this is 3 + 8 + 1 = 12 bytes. After a return of 0 `out` may hold a bare "D1:"
       without a terminator, so it must not be read. */
    if (n + (to - from) + 1 > size) {
        return 0;
    }
    for (i = from; i < to; ++i) {
        out[n++] = Upper(typed[i]);
    }
    out[n] = '\0';
    return 1;
}

unsigned char AxFileDrive(const char *name)
{
    if (Upper(name[0]) != 'D') {
        return 0;
    }
    if (name[1] == ':') {
        return 1;
    }
    /* name[2] is looked at only after name[1] proved to be a digit, so a short name is not read
       past its end. Digits up to 9 pass here, while AxParseDrive stops at 4. */
    if (name[1] >= '1' && name[1] <= '9' && name[2] == ':') {
        return (unsigned char)(name[1] - '0');
    }
    return 0;
}

/* The OS and DOS status codes a transfer can meet. */
static const struct {
    unsigned char code;
    const char *text;
} kOsErrors[] = {
    {128, "broken off (BREAK)"},
    {130, "no such device"},
    {136, "end of file"},
    {138, "device timeout"},
    {139, "device refused (NAK)"},
    {140, "serial frame error"},
    {142, "serial bus overrun"},
    {143, "checksum error"},
    {144, "write-protected/bad sector"},
    {146, "function not supported"},
    {147, "not enough memory"},
    {160, "bad drive number"},
    {161, "too many open files"},
    {162, "disk full"},
    {163, "fatal disk I/O error"},
    {164, "file chain broken"},
    {165, "bad file name"},
    {167, "file locked"},
    {169, "directory full"},
    {170, "file not found"},
};

const char *AxOsErrorText(unsigned char code)
{
    unsigned i;

    for (i = 0; i < sizeof kOsErrors / sizeof kOsErrors[0]; ++i) {
        if (kOsErrors[i].code == code) {
            return kOsErrors[i].text;
        }
    }
    return "error";
}
