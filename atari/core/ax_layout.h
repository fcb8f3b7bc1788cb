/* The data disk as a transfer leaves it, in Atari sector numbers (1-720, counted in track order
   from track 0 sector 1; track t sector s is 18t + s):

     sector 10        the header: CRC-16 and byte count as decimal text
     sectors 19 on    the file's bytes, data sector k at 19 + k (track 1 + k div 18,
                      sector 1 + k mod 18); after the F = N div 256 full sectors one more sector
                      is always written: the R = N mod 256 last bytes, or a copy of the
                      buffer when R = 0
     all else         never touched; at most 175000 bytes, so track 39 stays unused

   Counts are unsigned long: int is 16 bits on the 6502. */
#ifndef AX_LAYOUT_H
#define AX_LAYOUT_H

#ifdef __cplusplus
extern "C" {
#endif

#define AX_SECTOR_BYTES 256u
#define AX_SECTORS_PER_TRACK 18u
#define AX_TRACK_BYTES 4608ul /* 18 x 256 */
#define AX_HEADER_SECTOR 10u
#define AX_FIRST_DATA_SECTOR 19u
#define AX_MAX_FILE_BYTES 175000ul

/* The header sector, 256 bytes. */
#define AX_CRC_FIELD_AT 0u /* CRC-16, decimal digits from here, then blanks */
#define AX_CRC_FIELD_WIDTH 6u
#define AX_COUNT_FIELD_AT 6u /* byte count, decimal digits from here, then blanks */
#define AX_COUNT_FIELD_WIDTH 9u
#define AX_FILL_AT 15u /* "X" (0x58) in every byte up to 255 */
#define AX_FILL_BYTE 0x58u

/* Where a file of N bytes goes. */
typedef struct AxPlan {
    unsigned long bytes;      /* N */
    unsigned full_sectors;    /* F = N div 256 */
    unsigned remainder;       /* R = N mod 256: bytes in the sector after the full ones */
    unsigned sectors_written; /* F + 1: the full sectors and the sector after them */
    unsigned x_track;         /* X = N div 4608 + 1: the track where the file ends */
    unsigned y_sectors;       /* Y = (N div 256) mod 18: full sectors of that track */
    unsigned last_sector;     /* Atari sector holding the file's last byte; 0 if N = 0 */
    unsigned last_offset;     /* offset of that byte in its sector */
} AxPlan;

/* What a header sector says. A field that holds no number reads as 0; values beyond 32 bits
   are held to -2147483648 and 2147483647. */
typedef struct AxHeader {
    long crc;   /* the CRC field, read with the CRC field rule */
    long count; /* the byte-count field */
} AxHeader;

/* Fills `plan` for a file of `bytes` and returns 1; returns 0 (plan zeroed) for a file above
   175000 bytes, which a transfer refuses. */
int AxPlanFile(unsigned long bytes, AxPlan *plan);

/* Atari sector number of data sector k (from 0). */
unsigned AxDataSector(unsigned k);

/* Track (0-39) and sector in the track (1-18) of an Atari sector number (1-720). */
void AxSectorPosition(unsigned atari_sector, unsigned *track, unsigned *sector);

/* Writes the header of a file with this CRC (0-65535) and length (0-175000) into `sector`. */
void AxEncodeHeader(unsigned crc, unsigned long count, unsigned char *sector);

/* Reads the two fields of a header sector the way the PC side does:
   count: the number at the start of the 9 bytes at offset 6;
   CRC:   the 6 bytes at offset 0 with leading blanks dropped (kept 6 wide, blank filled), cut
          after the last position that holds no decimal digit if there is one, trailing blanks
          dropped, then the number at its start. */
void AxParseHeader(const unsigned char *sector, AxHeader *header);

/* The number at the start of `length` characters, as the PC side reads it: leading blanks
   and tabs skipped, then a decimal number with optional sign, fraction and exponent (E or D
   with at least one digit), or &H hexadecimal, &O or & octal; reading stops at the first
   character that does not fit. Rounded to a whole number, halves to the even neighbour. No
   number gives 0; beyond 32 bits, the range of a double (about 1.8E308) included, it is held
   to -2147483648 and 2147483647. Exact integer arithmetic, no floating point. */
long AxNumberAtStart(const char *text, unsigned length);

#ifdef __cplusplus
}
#endif

#endif
