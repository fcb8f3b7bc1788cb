/*
 * Builds the split CRC table and folds bytes through it one at a time or as a block; the table has
 * to be filled before any fold, and the caller carries the running CRC from call to call.
 */
#include "ax_crc.h"

void AxBuildCrcTable(AxCrcTable *table)
{
    unsigned i;
    unsigned char bit;
    unsigned c;

    for (i = 0; i < 256; ++i) {
        c = i;
        for (bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? (c >> 1) ^ AX_CRC_POLY : c >> 1;
        }
        table->low[i] = (unsigned char)c;
        table->high[i] = (unsigned char)(c >> 8);
    }
}

unsigned AxCrcEntry(const AxCrcTable *table, unsigned char i)
{
    return table->low[i] | (unsigned)table->high[i] << 8;
}

unsigned AxCrcUpdate(const AxCrcTable *table, unsigned crc, unsigned char byte)
{
    /* The cast keeps only the low byte as the index: from CRC 0, byte 1 picks entry 1 and gives
       0xC0C1. */
    return (crc >> 8) ^ AxCrcEntry(table, (unsigned char)(crc ^ byte));
}

unsigned AxCrcBlockInC(const AxCrcTable *table, unsigned crc, const unsigned char *bytes,
                       size_t count)
{
    unsigned char i;

    /* The update written out, as a per-byte call would measure the call, not the fold. */
    while (count != 0) {
        i = (unsigned char)(crc ^ *bytes);
        crc = (crc >> 8) ^ (table->low[i] | (unsigned)table->high[i] << 8);
        ++bytes;
        --count;
    }
    return crc;
}

#ifndef __CC65__
unsigned AxCrcBlock(const AxCrcTable *table, unsigned crc, const unsigned char *bytes, size_t count)
{
    return AxCrcBlockInC(table, crc, bytes, count);
}
#endif
