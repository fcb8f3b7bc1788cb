/* Folds 684 sectors of 256 bytes, a full data disk, through one CRC update on the simulated
   6502, for crc_cycles.cmake to read sim65's cycle count. Argument: t builds the tables only
   (the cost that is not the update's), o adds the update ATXFER had before the assembly (C over
   a table of 16-bit entries), c the C reference over the split table, a the assembly. The
   arguments have one length, so that the runs differ by their work alone. */
#include <stdio.h>
#include <string.h>

#include "core/ax_crc.h"
#include "core/ax_transfer.h"

#define SECTORS 684

static AxWork work; /* the table and the sector as a transfer holds them */
static unsigned short word_table[256];

/* As it was: the table comes in as an argument, as in a transfer. */
static unsigned OldCrcBlock(const unsigned short *table, unsigned crc, const unsigned char *bytes,
                            size_t count)
{
    while (count != 0) {
        crc = (crc >> 8) ^ table[(crc ^ *bytes) & 0xFFu];
        ++bytes;
        --count;
    }
    return crc;
}

int main(int argc, char **argv)
{
    unsigned (*update)(const AxCrcTable *, unsigned, const unsigned char *, size_t);
    unsigned crc = 0;
    unsigned k;
    unsigned i;

    if (argc != 2 || strlen(argv[1]) != 1 || strchr("toca", argv[1][0]) == NULL) {
        printf("usage: crc_cycles t|o|c|a\n");
        return 2;
    }
    for (i = 0; i < AX_SECTOR_BYTES; ++i) {
        work.buffer[i] = (unsigned char)(i * 7u + 3u);
    }
    AxBuildCrcTable(&work.table);
    for (i = 0; i < 256; ++i) {
        word_table[i] = (unsigned short)AxCrcEntry(&work.table, (unsigned char)i);
    }
    if (argv[1][0] == 'o') {
        for (k = 0; k < SECTORS; ++k) {
            crc = OldCrcBlock(word_table, crc, work.buffer, AX_SECTOR_BYTES);
        }
    } else if (argv[1][0] != 't') {
        update = argv[1][0] == 'c' ? AxCrcBlockInC : AxCrcBlock;
        for (k = 0; k < SECTORS; ++k) {
            crc = update(&work.table, crc, work.buffer, AX_SECTOR_BYTES);
        }
    }
    printf("crc %u\n", crc);
    return 0;
}
