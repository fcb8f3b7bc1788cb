/* CRC-16/ARC (also CRC-16/IBM): polynomial 0x8005 processed reflected (0xA001), initial value 0,
   input and output reflected, no final XOR. "123456789" gives 47933 (0xBB3D). The same check the
   PC side stores in a data disk's header. Plain C for cc65 and the host compiler alike. */
#ifndef AX_CRC_H
#define AX_CRC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AX_CRC_POLY 0xA001u

/* 256 entries, each 0-65535: entry 1 is 0xC0C1, entry 128 0xA001, entry 255 0x4040. */
typedef unsigned short AxCrcTable[256];

/* Fills the table: entry i is i shifted right eight times, XORed with 0xA001 after each shift
   that drops a 1 bit. */
void AxBuildCrcTable(AxCrcTable table);

/* Folds one byte into a running CRC (0-65535): (crc >> 8) ^ table[(crc ^ byte) & 0xFF]. */
unsigned AxCrcUpdate(const AxCrcTable table, unsigned crc, unsigned char byte);

/* Folds `count` bytes in order into a running CRC. */
unsigned AxCrcBlock(const AxCrcTable table, unsigned crc, const unsigned char *bytes, size_t count);

#ifdef __cplusplus
}
#endif

#endif
