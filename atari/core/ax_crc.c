#include "ax_crc.h"

void AxBuildCrcTable(AxCrcTable table)
{
    unsigned i;
    unsigned char bit;
    unsigned c;

    for (i = 0; i < 256; ++i) {
        c = i;
        for (bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? (c >> 1) ^ AX_CRC_POLY : c >> 1;
        }
        table[i] = (unsigned short)c;
    }
}

unsigned AxCrcUpdate(const AxCrcTable table, unsigned crc, unsigned char byte)
{
    return (crc >> 8) ^ table[(crc ^ byte) & 0xFFu];
}

unsigned AxCrcBlock(const AxCrcTable table, unsigned crc, const unsigned char *bytes, size_t count)
{
    while (count != 0) {
        crc = (crc >> 8) ^ table[(crc ^ *bytes) & 0xFFu];
        ++bytes;
        --count;
    }
    return crc;
}
