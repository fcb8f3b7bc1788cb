/* The few names of cc65's <atari.h> that the front uses, with cc65's values, so that main.c
   builds on the host for its tests. */
#ifndef HOST_FRONT_ATARI_H
#define HOST_FRONT_ATARI_H

#define CH_ENTER 0x9B /* RETURN: the ATASCII end of line */
#define CH_ESC 0x1B
#define CH_DEL 0x7E /* back space */

#endif
