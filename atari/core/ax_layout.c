/*
 * Works out where a file's bytes lie on the data disk, and writes and reads the header sector.
 * AxPlanFile splits a length into sectors and uses AxDataSector to place the last byte.
 * AxEncodeHeader lays two decimal fields over a filled sector; AxParseHeader cuts them out again
 * and gives both to AxNumberAtStart, which turns text into a whole number. Nothing is kept between
 * calls: results go into the caller's structures and buffers.
 */
#include "ax_layout.h"

#include <string.h>

#define AX_LONG_LIMIT 2147483647L
#define AX_LONG_LOWEST (-2147483647L - 1)
/* The leading digits of the largest double, 1.7976931348623157E308: a number above it is
   infinite to the PC side. */
static const char kDoubleMaxDigits[] = "17976931348623157";
#define AX_DOUBLE_MAX_SCALE 309 /* decimal digits before the point of that largest double */

int AxPlanFile(unsigned long bytes, AxPlan *plan)
{
    memset(plan, 0, sizeof *plan);
    if (bytes > AX_MAX_FILE_BYTES) {
        return 0;
    }
    plan->bytes = bytes;
    plan->full_sectors = (unsigned)(bytes / AX_SECTOR_BYTES);
    plan->remainder = (unsigned)(bytes % AX_SECTOR_BYTES);
    /* 1000 bytes give 3 full sectors, a remainder of 232 and 4 sectors written; the last byte is
       then in sector 22 at offset 231. */
    plan->sectors_written = plan->full_sectors + 1;
    plan->x_track = (unsigned)(bytes / AX_TRACK_BYTES) + 1;
    plan->y_sectors = plan->full_sectors % AX_SECTORS_PER_TRACK;
    /* For an empty file bytes - 1 would wrap round, so last_sector keeps the 0 of the memset. The
       - 1 also keeps 512 bytes ending in sector 20 at offset 255, not at the start of sector 21. */
    if (bytes != 0) {
        plan->last_sector = AxDataSector((unsigned)((bytes - 1) / AX_SECTOR_BYTES));
        plan->last_offset = (unsigned)((bytes - 1) % AX_SECTOR_BYTES);
    }
    return 1;
}

unsigned AxDataSector(unsigned k)
{
    return AX_FIRST_DATA_SECTOR + k;
}

void AxSectorPosition(unsigned atari_sector, unsigned *track, unsigned *sector)
{
    *track = (atari_sector - 1) / AX_SECTORS_PER_TRACK;
    *sector = (atari_sector - 1) % AX_SECTORS_PER_TRACK + 1;
}

/* Decimal digits of `value` at `field`, blanks after them up to `width`. */
static void PutDecimalField(unsigned char *field, unsigned width, unsigned long value)
{
    char digits[10];
    unsigned n = 0;
    unsigned i;

    /* The digits come out lowest first; the body runs once even for 0, so that 0 is written as "0"
       and not as blanks. */
    do {
        digits[n++] = (char)('0' + (unsigned)(value % 10));
        value /= 10;
    } while (value != 0 && n < sizeof digits);
    /* Turns the digits round: 47933 in a field of 6 becomes "47933 ". A value with more digits
       than the field would lose its last ones; a CRC of 5 digits and a count of 6 fit theirs. */
    for (i = 0; i < width; ++i) {
        field[i] = (unsigned char)(i < n ? digits[n - 1 - i] : ' ');
    }
}

void AxEncodeHeader(unsigned crc, unsigned long count, unsigned char *sector)
{
    /* The fill has to come first, as the two fields then overwrite its first 15 bytes. */
    memset(sector, AX_FILL_BYTE, AX_SECTOR_BYTES);
    PutDecimalField(sector + AX_CRC_FIELD_AT, AX_CRC_FIELD_WIDTH, crc);
    PutDecimalField(sector + AX_COUNT_FIELD_AT, AX_COUNT_FIELD_WIDTH, count);
}

void AxParseHeader(const unsigned char *sector, AxHeader *header)
{
    char text[AX_CRC_FIELD_WIDTH];
    unsigned from = 0;
    unsigned i;
    unsigned length;

    while (from < AX_CRC_FIELD_WIDTH && sector[AX_CRC_FIELD_AT + from] == ' ') {
        ++from;
    }
    for (i = 0; i < AX_CRC_FIELD_WIDTH; ++i) {
        text[i] = (char)(from + i < AX_CRC_FIELD_WIDTH ? sector[AX_CRC_FIELD_AT + from + i] : ' ');
    }
    length = AX_CRC_FIELD_WIDTH;
    /* Looks from the end for a position without a digit and keeps the text up to and including it:
       "12X456" is cut to "12X" and reads as 12. In "47933 " that position is the final blank, so
       nothing is cut here and the next loop drops the blank. */
    for (i = AX_CRC_FIELD_WIDTH; i > 0; --i) {
        if (text[i - 1] < '0' || text[i - 1] > '9') {
            length = i;
            break;
        }
    }
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    header->crc = AxNumberAtStart(text, length);
    header->count = AxNumberAtStart((const char *)sector + AX_COUNT_FIELD_AT, AX_COUNT_FIELD_WIDTH);
}

static int IsBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

/* Whether mantissa x 10^exponent lies beyond the largest double. */
static int BeyondDouble(unsigned long mantissa, int exponent)
{
    char digits[10];
    unsigned n = 0;
    unsigned i;
    char c;

    do {
        digits[n++] = (char)('0' + (unsigned)(mantissa % 10));
        mantissa /= 10;
    } while (mantissa != 0);
    /* The digit count plus the exponent is the number of digits before the point. 1E309 has 310
       and is beyond; 1E308 has 309, so its digits decide, and "10" is below "17". */
    if ((int)n + exponent != AX_DOUBLE_MAX_SCALE) {
        return (int)n + exponent > AX_DOUBLE_MAX_SCALE;
    }
    for (i = 0; kDoubleMaxDigits[i] != '\0'; ++i) {
        c = i < n ? digits[n - 1 - i] : '0';
        if (c != kDoubleMaxDigits[i]) {
            return c > kDoubleMaxDigits[i];
        }
    }
    return 0;
}

static int DigitValue(char c, unsigned base)
{
    int v;

    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else {
        return -1;
    }
    /* A digit too high for the base ends the number, as 8 does in octal. */
    return v < (int)base ? v : -1;
}

/* &H hexadecimal, &O or & octal, from just after the "&". */
static long RadixNumber(const char *text, unsigned length)
{
    unsigned base = 8;
    unsigned i = 0;
    unsigned long value = 0;
    int d;

    if (i < length && (text[i] == 'H' || text[i] == 'h')) {
        base = 16;
        ++i;
    } else if (i < length && (text[i] == 'O' || text[i] == 'o')) {
        ++i;
    }
    for (; i < length && (d = DigitValue(text[i], base)) >= 0; ++i) {
        value = value * base + (unsigned)d;
        if (value > (unsigned long)AX_LONG_LIMIT) {
            return AX_LONG_LIMIT;
        }
    }
    return (long)value;
}

/* Gathers the digits into a mantissa and a power of ten, then scales and rounds: "2.50" becomes
   250 with exponent -2. The text needs no terminating zero, as every read is checked against
   `length`. */
long AxNumberAtStart(const char *text, unsigned length)
{
    unsigned i = 0;
    int negative = 0;
    unsigned long mantissa = 0; /* the digits kept, without the point */
    int exponent = 0;           /* value = mantissa x 10^exponent (+ dropped digits) */
    int dropped = 0;            /* a non-zero digit did not fit the mantissa */
    int digits = 0;
    int e = 0;
    int e_negative = 0;
    unsigned long power;
    unsigned long rest;
    unsigned long half;
    int n;

    while (i < length && IsBlankChar(text[i])) {
        ++i;
    }
    if (i < length && text[i] == '&') {
        return RadixNumber(text + i + 1, length - i - 1);
    }
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = 1;
        /* Below this bound one more digit gives at most 4294967289, which fits 32 bits. From then
           on digits before the point only raise the exponent: 12345678901 is kept as 1234567890
           with exponent 1, and `dropped` notes the lost 1. */
        if (mantissa < 429496729ul) {
            mantissa = mantissa * 10 + (unsigned)(text[i] - '0');
        } else {
            ++exponent;
            dropped |= text[i] != '0';
        }
    }
    if (i < length && text[i] == '.') {
        for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits = 1;
            if (mantissa < 429496729ul) {
                mantissa = mantissa * 10 + (unsigned)(text[i] - '0');
                --exponent;
            } else {
                dropped |= text[i] != '0';
            }
        }
    }
    if (!digits) {
        return 0;
    }
    if (i < length && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            e_negative = text[i] == '-';
            ++i;
        }
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            /* Holds e to 9999 at most, within a 16-bit int, while the remaining digits are still
               passed over. A letter without digits leaves e at 0, so "5E" reads as 5. */
            if (e < 1000) {
                e = e * 10 + (text[i] - '0');
            }
        }
        exponent += e_negative ? -e : e;
    }
    /* Zero has to leave here, or "0E999" would pass for a number beyond the largest double. */
    if (mantissa == 0) {
        return 0;
    }
    if (BeyondDouble(mantissa, exponent)) {
        /* infinite to the PC side, which holds it to 32 bits like any wide value */
        mantissa = (unsigned long)AX_LONG_LIMIT + 1;
    } else if (exponent >= 0) {
        for (n = 0; n < exponent; ++n) {
            /* 214748364 x 10 still fits a long, and anything larger does not. One above the limit
               then marks the value as too wide for the returns at the end, and the break keeps a
               large exponent from looping on. */
            if (mantissa > 214748364ul) {
                mantissa = (unsigned long)AX_LONG_LIMIT + 1;
                break;
            }
            mantissa *= 10;
        }
    } else if (exponent < -9) {
        mantissa = 0; /* below 10^10 x 10^-10: less than a half */
    } else {
        power = 1;
        for (n = 0; n < -exponent; ++n) {
            power *= 10;
        }
        rest = mantissa % power;
        mantissa /= power;
        half = power / 2;
        /* "2.5" leaves 2 with a rest of exactly half and stays at the even 2, while "3.5" goes up
           to 4. A dropped non-zero digit means that the value is really above the half, so it
           rounds up. */
        if (rest > half || (rest == half && (dropped || (mantissa & 1u)))) {
            ++mantissa;
        }
    }
    if (negative) {
        /* The sign is applied after rounding, so "-2.5" gives -2. The lowest value is returned as
           a constant because its positive counterpart does not fit a long. */
        return mantissa > (unsigned long)AX_LONG_LIMIT ? AX_LONG_LOWEST : -(long)mantissa;
    }
    return mantissa > (unsigned long)AX_LONG_LIMIT ? AX_LONG_LIMIT : (long)mantissa;
}
