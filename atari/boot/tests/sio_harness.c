/* The Atari's side of a boot, in sim65: the OS loads the boot sectors of a disk and calls their
   code, whose sector reads through DSKINV ($E453) this harness answers from the disk's sectors.
   Usage: sio_harness DISK RESULT. DISK: the sector size (2 bytes, little-endian), then records of
   a sector number (2 bytes) and the sector's bytes (128 for sectors 1-3). RESULT: the boot's
   carry (1 byte), the number of reads (2 bytes), each read's sector and byte count (2 bytes
   each) and status (1 byte), then memory $0000-$BFFF as the boot left it. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define DDEVIC (*(unsigned char *)0x0300)
#define DUNIT (*(unsigned char *)0x0301)
#define DCOMND (*(unsigned char *)0x0302)
#define DSTATS (*(unsigned char *)0x0303)
#define DBUF (*(unsigned *)0x0304)
#define DBYT (*(unsigned *)0x0308)
#define DAUX (*(unsigned *)0x030A)
#define DSCTLN (*(unsigned *)0x02D5)
#define MOST_READS 600

extern unsigned char BootCall(unsigned address); /* the boot's carry */
extern void SioEntry(void);

static const char *disk_path;
static unsigned sector_size;
static unsigned reads;
static unsigned read_sector[MOST_READS];
static unsigned read_bytes[MOST_READS];
static unsigned char read_status[MOST_READS];
static unsigned char record[258];

/* Sector n of the disk into `out` (`bytes` long); 0 when it is not there. */
static int FindSector(unsigned n, unsigned bytes, unsigned char *out)
{
    int fd = open(disk_path, O_RDONLY);
    unsigned char head[2];
    int found = 0;
    if (fd < 0)
        return 0;
    read(fd, head, 2);
    for (;;) {
        unsigned number, size;
        if (read(fd, head, 2) != 2)
            break;
        number = head[0] | head[1] << 8;
        size = number <= 3 ? 128 : sector_size;
        if ((unsigned)read(fd, record, size) != size)
            break;
        if (number == n) {
            if (size == bytes) {
                memcpy(out, record, bytes);
                found = 1;
            }
            break;
        }
    }
    close(fd);
    return found;
}

/* DSKINV, as the XL OS has it: device 31h, the size from DSCTLN, status in DSTATS. */
void Sio(void)
{
    unsigned n = DAUX;
    unsigned bytes = n <= 3 ? 128 : DSCTLN;
    unsigned char status = 1;
    DDEVIC = 0x31;
    DBYT = bytes;
    if (DUNIT != 1 || DCOMND != 0x52 || !FindSector(n, bytes, (unsigned char *)DBUF))
        status = 0x8B;
    DSTATS = status;
    if (reads < MOST_READS) {
        read_sector[reads] = n;
        read_bytes[reads] = bytes;
        read_status[reads] = status;
    }
    ++reads;
}

static void Put(int fd, const void *bytes, unsigned count)
{
    write(fd, bytes, count);
}

int main(int argc, char **argv)
{
    unsigned char head[2];
    unsigned char carry;
    unsigned load, i, count;
    int fd;
    if (argc != 3)
        return 2;
    disk_path = argv[1];
    fd = open(disk_path, O_RDONLY);
    if (fd < 0 || read(fd, head, 2) != 2)
        return 2;
    close(fd);
    sector_size = head[0] | head[1] << 8;
    /* The OS: DSKINV's entry, the sector size it starts with, sector 1 and the sectors it asks.
       (DOSINI, page zero here, is sim65's C runtime's: the boot's DOSINI is not called.) */
    *(unsigned char *)0xE453 = 0x4C;
    *(unsigned *)0xE454 = (unsigned)SioEntry;
    DSCTLN = 128;
    if (!FindSector(1, 128, record))
        return 3;
    load = record[2] | record[3] << 8;
    count = record[1];
    for (i = 1; i <= count; ++i)
        if (!FindSector(i, 128, (unsigned char *)(load + (i - 1) * 128)))
            return 3;
    /* The OS leaves the command and unit of its boot reads in the DCB. */
    DUNIT = 1;
    DCOMND = 0x52;
    carry = BootCall(load + 6);
    fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return 2;
    Put(fd, &carry, 1);
    count = reads < MOST_READS ? reads : MOST_READS;
    Put(fd, &count, 2);
    for (i = 0; i < count; ++i) {
        Put(fd, &read_sector[i], 2);
        Put(fd, &read_bytes[i], 2);
        Put(fd, &read_status[i], 1);
    }
    for (i = 0; i < 0xC0; ++i)
        Put(fd, (void *)(i * 256), 256);
    close(fd);
    return 0;
}
