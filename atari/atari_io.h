/* The Atari's own side of a transfer: the data disk in drive D1:-D4: through the OS (an SIO
   status command for the check, cc65's dio for the sectors) and the file through DOS (stdio).
   dio numbers sectors as the OS does, from 1: Atari sector 10 is dio sector 10. */
#ifndef ATARI_IO_H
#define ATARI_IO_H

#include "core/ax_transfer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data disk in drive `drive` (1-4) to the DOS file `file_name` ("D1:NAME.EXT"). `hooks` may
   be NULL; its file_error and bytes_kept, when NULL, ask the OS: the status of the last DOS
   call, and the count of bytes CIO left in the file's IOCB after a failed write. */
void AtariReadDataDisk(unsigned char drive, const char *file_name, const AxHooks *hooks,
                       AxResult *result);

/* The DOS file `file_name` onto the data disk in drive `drive` (1-4). */
void AtariWriteDataDisk(unsigned char drive, const char *file_name, const AxHooks *hooks,
                        AxResult *result);

/* The OS status code of the last DOS (stdio) call; `context` is not used. */
unsigned char AtariFileError(void *context);

#ifdef __cplusplus
}
#endif

#endif
