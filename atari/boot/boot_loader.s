; The boot loader varnok writes to sectors 1-3 of a volume: at boot it loads FILE, an Atari
; binary load file on the volume ($FFFF, then segments of start and end address and their
; bytes), calling INITAD after each segment that sets it and jumping to RUNAD at the end,
; as DOS's binary load does. It reads the file the way its DOS does, so the file stays an ordinary one:
; MyDOS and Atari DOS 2 by the sector links at the sector size - 3 (10 bits beside the file
; number, or 16 bits), SpartaDOS and BW-DOS by the sector maps and the file's length.
;
; The OS loads the three sectors (128 bytes each) to $0700 and calls $0706, the jump to $0780.
; Bytes 9-47 are the volume's own (SpartaDOS's volume record, MyDOS's and DOS 2's fields 9-19):
; varnok keeps them as the volume has them, and byte 0 (MyDOS's 'M'). The jump's $80 is byte
; 7, the byte tools tell a SpartaDOS volume by. varnok patches in the parameters, the operands
; and words labelled Patch...: the build hands their offsets to varnok (boot_image.cmake).
; Nothing here uses page zero, so the file's INIT code may use all of it; the loader, its two
; sector buffers and its variables take $0700-$0A87.

DSKINV = $E453
DDEVIC = $0300
DUNIT  = $0301
DCOMND = $0302
DSTATS = $0303
DBUFLO = $0304
DBUFHI = $0305
DBYTLO = $0308
DBYTHI = $0309
DAUX1  = $030A
DAUX2  = $030B
DSCTLN = $02D5                  ; the XL OS's disk sector size, which DSKINV moves
RUNAD  = $02E0
INITAD = $02E2

BUF = $0880                     ; a data sector
MAP = $0980                     ; a SpartaDOS sector map

; Variables, past the buffers.
Pos    = $0A80                  ; the next byte of BUF
End    = $0A81                  ; one past the last byte of BUF (0: all 256)
MapAt  = $0A82                  ; the next entry of MAP
Stack  = $0A83                  ; the stack at Start, for a failure to return from

        .segment "BOOT"
Base:
        .byte 0                 ; boot flag (the volume's own byte 0 is kept)
        .byte 3                 ; sectors
        .word Base              ; load address
        .word InitDone          ; DOSINI, until the file sets its own
        jmp Start               ; byte 7 = $80

        .res 48 - (* - Base)    ; the volume's bytes 9-47

; Reads a sector: X low, A high byte of its number, Y the buffer's page ($08 BUF, $09 MAP).
; DSKINV sets the device, the direction and, from DSCTLN, the size. A read that fails ends
; the boot with the carry set, a boot error.
Read:   stx DAUX1
        sta DAUX2
        sty DBUFHI
        lda #<BUF               ; = <MAP
        sta DBUFLO
        lda #1
        sta DUNIT
        lda #$52                ; 'R'
        sta DCOMND
        jsr DSKINV
        bmi Fail
        rts

; A word of the file: X low, A high; carry set at the end of the file.
GetWord:
        jsr GetByte
        bcs :+
        pha
        jsr GetByte             ; which uses X
        tay
        pla
        tax
        tya
:       rts

Fail:   ldx Stack
        txs
        sec
InitDone:
        rts

; The end of the file: RUNAD, by a jump, so that its code returns to the OS itself; a DOS
; that settles where the loader ran (BW-DOS) has nothing of it left to return to.
Done:   clc
        lda RUNAD+1
        beq :+
        jmp (RUNAD)
:       rts
CallInit:
        jmp (INITAD)

PatchNext:                      ; the file's first data sector (links) or first map (maps)
        .word 0
PatchLeft:                      ; maps: minus the number of the file's data sectors
        .word 0
Need:   .byte 1                 ; BUF is used up

        .assert * - Base <= 128, error, "sector 1 is full"
        .res 128 - (* - Base)

; The boot continues here ($0780). Each $FFFF between segments (the first one too) is passed
; over; varnok writes the loader only for a well-formed file that starts with one.
Start:  tsx
        stx Stack
        lda #$80                ; the sector size
PatchSizeLo = * - 1
        sta DSCTLN
        sta MapAt
        lda #0
PatchSizeHi = * - 1
        sta DSCTLN+1
        lda #0
        sta RUNAD+1
Segment:
        lda #0
        sta INITAD+1
Header: jsr GetWord
        bcs Done
        cpx #$FF
        bne :+
        cmp #$FF
        beq Header
:       stx Store+1
        sta Store+2
        jsr GetWord
        bcs Fail
        stx Last+1
        sta Last+3
Copy:   jsr GetByte
        bcs Fail
Store:  sta $FFFF
        inc Store+1
        bne Last
        inc Store+2
Last:   lda #0                  ; the segment's last address, against the next one
        ldx #0
        cmp Store+1
        txa
        sbc Store+2
        bcs Copy
        lda INITAD+1
        beq Segment
        jsr CallInit
        jmp Segment

; The file's next byte in A, carry clear; carry set at its end.
GetByte:
        lda Need
        beq Have
        jsr NextLinked          ; or NextMapped
PatchNextSector = * - 2
        bcs Ret
Have:   ldx Pos
        lda BUF,x
        inx
        stx Pos
        cpx End
        bne :+
        inc Need
:       clc
Ret:    rts

NoMore: sec
        rts

; The next sector by the links into BUF; carry set past the last.
NextLinked:
        lda PatchNext
        ora PatchNext+1
        beq NoMore
        ldx PatchNext
        lda PatchNext+1
        ldy #>BUF
        jsr Read
        ldy #$7D                ; the link bytes: sector size - 3
PatchLinkAt = * - 1
        lda BUF,y
        and #3                  ; the link's high bits: 3 beside a file number, $FF 16-bit
PatchLinkMask = * - 1
        sta PatchNext+1
        lda BUF+1,y
        sta PatchNext
        lda BUF+2,y             ; the bytes it holds
        beq NextLinked
        bne Filled

; The next sector by the maps into BUF; carry set once the last is read.
NextMapped:
        lda PatchLeft
        ora PatchLeft+1
        beq NoMore
        ldy MapAt
        cpy DSCTLN
        bne :+
        ldx PatchNext           ; this map is used up: the next one
        lda PatchNext+1
        ldy #>MAP
        jsr Read
        lda MAP
        sta PatchNext
        lda MAP+1
        sta PatchNext+1
        ldy #4
:       ldx MAP,y
        lda MAP+1,y
        iny
        iny
        sty MapAt
        ldy #>BUF
        jsr Read
        lda DSCTLN              ; a whole sector, or the last one's bytes
        inc PatchLeft
        bne Filled
        inc PatchLeft+1
        bne Filled
        lda #0
PatchLastEnd = * - 1
Filled: sta End
        lda #0
        sta Pos
        sta Need
        clc
        rts

        .export PatchNext, PatchLeft, PatchSizeLo, PatchSizeHi, PatchNextSector
        .export PatchLinkAt, PatchLinkMask, PatchLastEnd, NextLinked, NextMapped

        .assert * - Base <= 384, error, "the loader is over three sectors"
        .res 384 - (* - Base)
