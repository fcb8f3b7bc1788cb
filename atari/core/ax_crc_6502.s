; AxCrcBlock for cc65: the block update of ax_crc.c's AxCrcBlockInC, about 35 cycles a byte
; instead of some 600, so that a transfer waits for the drive and not for its CRC.
;
; unsigned __fastcall__ AxCrcBlock(const AxCrcTable *table, unsigned crc,
;                                  const unsigned char *bytes, size_t count);
; count comes in A/X, the others on the C stack (bytes at (sp),0, crc at 2, table at 4); the
; CRC goes back in A/X and the three stacked arguments are dropped.
;
; The inner loop runs Y up to 255 over a pointer set so that (bytes),Y starts at the first byte
; of the run. Its two table loads are absolute,X with the table's pages patched in at each call:
; one index register for the table, one for the bytes, no pointer arithmetic per byte.

        .export         _AxCrcBlock
        .import         incsp6
        .importzp       sp, ptr1, ptr2, tmp1, tmp2

bytes     = ptr1                ; the run's base: (bytes),Y is the next byte
count_low = ptr2                ; bytes past the full pages, 0-255
pages     = ptr2+1              ; full 256-byte pages still to fold
crc_low   = tmp1
crc_high  = tmp2

        .code

_AxCrcBlock:
        sta     count_low
        stx     pages
        ldy     #5              ; table: its low page, and the high page right after it
        lda     (sp),y
        sta     low_page+2
        sta     high_page+2
        inc     high_page+2
        dey
        lda     (sp),y
        sta     low_page+1
        sta     high_page+1
        dey                     ; crc
        lda     (sp),y
        sta     crc_high
        dey
        lda     (sp),y
        sta     crc_low
        dey                     ; bytes
        lda     (sp),y
        sta     bytes+1
        dey
        lda     (sp),y
        sta     bytes
        ldx     pages
        beq     last_run

full_page:
        ldy     #0
        jsr     fold
        inc     bytes+1
        dec     pages
        bne     full_page

last_run:
        lda     count_low       ; n bytes left: base = bytes + n - 256, Y from 256 - n
        beq     done
        clc
        adc     bytes
        sta     bytes
        bcs     :+
        dec     bytes+1
:       lda     #0
        sec
        sbc     count_low
        tay
        jsr     fold

done:   lda     crc_low
        ldx     crc_high
        jmp     incsp6          ; keeps A and X

; Folds (bytes),Y for Y up to 255 into crc_low/crc_high:
; crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF].
fold:   lda     (bytes),y
        eor     crc_low
        tax
        lda     crc_high
low_page:
        eor     $FF00,x         ; the table's low page, patched above
        sta     crc_low
high_page:
        lda     $FF00,x         ; its high page
        sta     crc_high
        iny
        bne     fold
        rts
