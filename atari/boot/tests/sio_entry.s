; The harness's side of the boot: the call into the boot code, and DSKINV's way out of C.
        .export _BootCall, _SioEntry
        .import _Sio

; unsigned char BootCall(unsigned address): JSR address; the carry it returns with.
_BootCall:
        sta Call+1
        stx Call+2
Call:   jsr $FFFF
        lda #0
        rol a
        ldx #0
        rts

; DSKINV returns the status in Y and DSTATS, its sign in N.
_SioEntry:
        jsr _Sio
        ldy $0303
        rts
