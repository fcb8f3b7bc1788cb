/* CRC-16/ARC (also CRC-16/IBM): polynomial 0x8005 processed reflected (0xA001), initial value 0,
   input and output reflected, no final XOR. "123456789" gives 47933 (0xBB3D). The same check the
   PC side stores in a data disk's header. Built by the host compiler and by cc65 alike; on the
   6502 the block update is ax_crc_6502.s, and the C form is its reference. */
#ifndef AX_CRC_H
#define AX_CRC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AX_CRC_POLY 0xA001u

/* 256 entries of 0-65535 (entry 1 is 0xC0C1, entry 128 0xA001, entry 255 0x4040), kept as a
   page of low bytes and a page of high bytes, so that the 6502 reads each half of an entry
   with one indexed load. */
typedef struct AxCrcTable {
    unsigned char low[256];
    unsigned char high[256];
} AxCrcTable;

/* Fills the table: entry i is i shifted right eight times, XORed with 0xA001 after each shift
   that drops a 1 bit. */
void AxBuildCrcTable(AxCrcTable *table);

/* Entry i (0-255) of the table. */
unsigned AxCrcEntry(const AxCrcTable *table, unsigned char i);

/* Folds one byte into a running CRC (0-65535): (crc >> 8) ^ entry (crc ^ byte) & 0xFF. */
unsigned AxCrcUpdate(const AxCrcTable *table, unsigned crc, unsigned char byte);

/* Folds `count` bytes in order into a running CRC: in 6502 assembly under cc65, where it keeps
   up with the drive (about 35 cycles a byte), the C below elsewhere. */
unsigned AxCrcBlock(const AxCrcTable *table, unsigned crc, const unsigned char *bytes,
                    size_t count);

/* The same fold in C: the reference the assembly is held to. */
unsigned AxCrcBlockInC(const AxCrcTable *table, unsigned crc, const unsigned char *bytes,
                       size_t count);

#ifdef __cplusplus
}
#endif

#endif
