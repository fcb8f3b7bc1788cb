/* Pure helpers of the interactive front: reading the typed answers and naming OS errors. */
#ifndef AX_FRONT_H
#define AX_FRONT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AX_FIRST_DRIVE 1u /* the OS's disk I/O reaches D1: to D4: */
#define AX_LAST_DRIVE 4u

/* The drive of a typed answer: empty (or blanks) for `default_drive`, else "2", "D2" or "D2:"
   in either case, blanks around it allowed. 0 when the answer names no drive 1-4. */
unsigned char AxParseDrive(const char *typed, unsigned char default_drive);

/* Copies a typed file name into `out` (size bytes) without surrounding blanks, in upper case,
   with "D1:" put before a name that names no device. Returns 0 when the name is empty or does
   not fit. */
int AxNormaliseFileName(const char *typed, char *out, size_t size);

/* The disk drive a file name is on: "D:" is 1, "Dn:" is n; 0 for another device. */
unsigned char AxFileDrive(const char *name);

/* A short text (at most 28 characters, to fit a 40-column row with its code) for an Atari OS status
   code (128-255), such as "device timeout" for 138; "error" for a code it does not know. */
const char *AxOsErrorText(unsigned char code);

#ifdef __cplusplus
}
#endif

#endif
