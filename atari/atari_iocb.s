; unsigned char __fastcall__ AtariIocbOfFd(int fd);
; The offset (16 times its number) of the IOCB behind a cc65 file descriptor, or $FF when the
; descriptor is not open. cc65 keeps the mapping in its own table; fdtoiocb reads it.

        .export         _AtariIocbOfFd
        .import         fdtoiocb

        .code

_AtariIocbOfFd:
        jsr     fdtoiocb        ; fd in A/X; the offset in A, negative for none
        bpl     found
        lda     #$FF
found:  ldx     #0
        rts
