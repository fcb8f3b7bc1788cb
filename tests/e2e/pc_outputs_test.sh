#!/usr/bin/env bash
# The PC files the commands write (get, read, image) replace an old file only when all of the new
# one is there and good: a get broken by a sector with a CRC error (an ImageDisk image whose record
# says so) or by a full file system (the file-size limit, ulimit -f), a read or an image with a
# failed sector, SIGINT and SIGTERM in the middle of an image, each leave the old file as it was;
# what is worth keeping stays under a name of its own that the message gives, and nothing else is
# left beside it. A good run replaces the file, keeping its permissions, and the file a symbolic
# link leads to. A standard output that is a drive's own image (1<> or >>) is refused before
# anything is written; image - writes the raw image there.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

fixtures=$VARNOK_SOURCE_DIR/testing/fixtures

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# expect_status WANT ARGS...: runs varnok ARGS with stdout to out, stderr to err.
expect_status() { e2e_run "$1" "$varnok" "${@:2}"; }
expect_line() { e2e_expect_line "$@"; }
# The folder holds exactly these names (besides out and err).
only() {
  local left
  left=$(ls -A | grep -vxE 'out|err' | sort | tr '\n' ' ')
  [[ $left == "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ]] || fail "$WHAT: the folder holds $left"
}

# The offset of the record type byte of SECTOR on CYLINDER (head 0) in the ImageDisk file, and the
# type: after the header (up to 1Ah) each track is mode, cylinder, head (with the flags of its
# optional maps), count, size code and the sector numbers, then a record per sector: a type byte,
# then the data (none for type 0, one byte for an even type, the whole sector for an odd one).
imd_record() {
  od -An -v -tu1 -w1 "$1" | awk -v cyl="$2" -v sec="$3" '
    { b[NR - 1] = $1 }
    END {
      i = 0
      while (i < NR && b[i] != 26) i++
      i++
      while (i < NR) {
        c = b[i + 1]; h = b[i + 2]; n = b[i + 3]; size = 128 * 2 ^ b[i + 4]; i += 5
        for (k = 0; k < n; k++) map[k] = b[i + k]
        i += n
        if (h >= 128) i += n
        if (h % 128 >= 64) i += n
        for (k = 0; k < n; k++) {
          t = b[i]
          if (c == cyl && map[k] == sec) { print i, t; exit }
          i += 1 + (t == 0 ? 0 : (t % 2 == 1 ? size : 1))
        }
      }
      exit 1
    }'
}
# damage IMD ATARI-SECTOR...: each sector's record says its data has a CRC error (types 1-4 become
# 5-8), as an ImageDisk image of a damaged disk holds it.
damage() {
  local image=$1 sector offset type
  shift
  for sector in "$@"; do
    read -r offset type < <(imd_record "$image" $(((sector - 1) / 18)) $(((sector - 1) % 18 + 1)))
    ((type >= 1 && type <= 4)) || fail "sector $sector of $image has record type $type"
    printf "\\x$(printf %02x $((type + 4)))" |
      dd of="$image" bs=1 seek="$offset" conv=notrunc status=none
  done
}

# The MyDOS volume the DOS wrote, on an .atr and on an ImageDisk image with a CRC error in sector
# 260, the fifth of MAP127.DAT: a get finds 10120 bytes before the damage.
mkdir fixtures
gzip -dc "$fixtures/mydos-mydos.atr.gz" >fixtures/vol.atr
(cd fixtures && "$varnok" --drive A=vol.imd restore vol.atr --format >/dev/null &&
  "$varnok" --drive A=vol.atr get MAP127.DAT map127.dat >/dev/null) ||
  fail "cannot make the fixtures"
cp fixtures/vol.imd fixtures/bad.imd
damage fixtures/bad.imd 260
# A data disk of 20000 bytes on an ImageDisk image, and the same with a failed data sector.
head -c 20000 /dev/urandom >fixtures/data.bin
(cd fixtures && "$varnok" --drive A=data.imd format >/dev/null &&
  "$varnok" --drive A=data.imd write data.bin >/dev/null && "$varnok" --drive A=data.imd \
  image data.xfd >/dev/null) || fail "cannot make the data disk"
cp fixtures/data.imd fixtures/bad-data.imd
damage fixtures/bad-data.imd 40
# An image whose every sector fails to read, for the signals in the middle of an image.
cp fixtures/data.imd fixtures/all-bad.imd
damage fixtures/all-bad.imd $(seq 720)
printf 'the old notes\n' >fixtures/notes.txt
chmod 640 fixtures/notes.txt

# fresh WHAT: a folder of its own for a case, the fixtures beside it.
fresh() {
  WHAT=$1
  cd "$dir"
  rm -rf case
  mkdir case
  cd case
  cp -p ../fixtures/notes.txt .
}

# 1. get broken by a CRC error: the old file as it was, the bytes before the damage beside it.
fresh "get broken by a bad sector"
expect_status 1 --drive A=../fixtures/bad.imd get MAP127.DAT notes.txt
expect_line err "varnok: track 14 sector 8 (Atari sector 260): read failed, BIOS status 10h CRC error"
expect_line err "varnok: /MAP127.DAT: sector 260 cannot be read (status 10h); 10120 bytes before it were read; notes.txt is as it was; notes.partial.txt holds the 10120 bytes before the damage"
cmp -s notes.txt ../fixtures/notes.txt || fail "$WHAT: notes.txt changed"
cmp -s notes.partial.txt <(head -c 10120 ../fixtures/map127.dat) ||
  fail "$WHAT: notes.partial.txt is not the start of the file"
only notes.txt notes.partial.txt
# A new name is not made; a partial name that is taken stays as it is, the bytes get another.
expect_status 1 --drive A=../fixtures/bad.imd get MAP127.DAT new.bin
expect_line err "varnok: /MAP127.DAT: sector 260 cannot be read (status 10h); 10120 bytes before it were read; new.bin was not made; new.partial.bin holds the 10120 bytes before the damage"
expect_status 1 --drive A=../fixtures/bad.imd get MAP127.DAT notes.txt
kept=$(sed -n 's/.*notes.txt is as it was; \(.*\) holds the 10120 bytes before the damage$/\1/p' err)
[[ $kept == notes.txt.?????? && -f $kept ]] || fail "$WHAT: the second copy is in '$kept': $(cat err)"
cmp -s "$kept" notes.partial.txt || fail "$WHAT: $kept differs from the first copy"
only notes.txt notes.partial.txt new.partial.bin "$kept"

# 2. get into a full file system: past the file-size limit the write fails (EFBIG).
fresh "get past the file-size limit"
status=0
(ulimit -f 10 && exec "$varnok" --drive A=../fixtures/vol.atr get MAP127.DAT notes.txt) >out 2>err ||
  status=$?
((status == 1)) || fail "$WHAT: status $status: $(cat err)"
[[ $(cat err) == "varnok: cannot write notes.txt: Disk full
varnok: notes.txt is as it was" ]] || fail "$WHAT: $(cat err)"
cmp -s notes.txt ../fixtures/notes.txt || fail "$WHAT: notes.txt changed"
only notes.txt
# read and image the same.
for command in "read notes.txt" "image notes.txt"; do
  drive=../fixtures/data.imd
  status=0
  # shellcheck disable=SC2086  # the command's words
  (ulimit -f 10 && exec "$varnok" --drive A=$drive $command) >out 2>err || status=$?
  ((status == 1)) || fail "$command past the file-size limit: status $status: $(cat err)"
  expect_line err "varnok: notes.txt is as it was"
  cmp -s notes.txt ../fixtures/notes.txt || fail "$command past the file-size limit changed notes.txt"
  WHAT="$command past the file-size limit" only notes.txt
done

# 3. A good get, read and image replace the file, which keeps its permissions; through a link
# the file it leads to is replaced and the link stays.
fresh "good outputs"
expect_status 0 --drive A=../fixtures/vol.atr get MAP127.DAT notes.txt
cmp -s notes.txt ../fixtures/map127.dat || fail "$WHAT: get did not replace notes.txt"
[[ $(stat -c %a notes.txt) == 640 ]] || fail "$WHAT: notes.txt is now $(stat -c %a notes.txt)"
expect_status 0 --drive A=../fixtures/data.imd read notes.txt
cmp -s notes.txt ../fixtures/data.bin || fail "$WHAT: read did not replace notes.txt"
ln -s notes.txt link.xfd
expect_status 0 --drive A=../fixtures/data.imd image link.xfd
[[ -L link.xfd ]] || fail "$WHAT: the link was replaced"
cmp -s notes.txt ../fixtures/data.xfd || fail "$WHAT: image did not replace the file the link leads to"
[[ $(stat -c %a notes.txt) == 640 ]] || fail "$WHAT: notes.txt is now $(stat -c %a notes.txt)"
only notes.txt link.xfd
ln -s nowhere dangling.bin
expect_status 1 --drive A=../fixtures/vol.atr get MAP127.DAT dangling.bin
expect_line err "varnok: dangling.bin is a symbolic link that leads to no file; nothing written"
[[ ! -e nowhere ]] || fail "$WHAT: a get wrote through a link that led nowhere"
# A device is written as before.
expect_status 0 --drive A=../fixtures/vol.atr get MAP127.DAT /dev/null
expect_status 1 --drive A=../fixtures/vol.atr get MAP127.DAT /dev/full
expect_line err "varnok: cannot write /dev/full: Disk full"

# 4. read and image with a failed sector: all of it is read, but it is not put in place.
fresh "read with a failed sector"
expect_status 1 --drive A=../fixtures/bad-data.imd read notes.txt
expect_line err "varnok: notes.txt is as it was; notes.partial.txt holds what was read"
cmp -s notes.txt ../fixtures/notes.txt || fail "$WHAT: notes.txt changed"
[[ $(stat -c %s notes.partial.txt) == 20000 ]] || fail "$WHAT: notes.partial.txt is not whole"
expect_line err "varnok: track 2 sector 4 (Atari sector 40): read failed, BIOS status 10h CRC error"
expect_line out "errors 1"
WHAT="image with a failed sector"
cp ../fixtures/data.xfd old.xfd
expect_status 1 --drive A=../fixtures/bad-data.imd image old.xfd
expect_line err "varnok: old.xfd is as it was; old.partial.xfd holds what was read"
cmp -s old.xfd ../fixtures/data.xfd || fail "$WHAT: old.xfd changed"
[[ $(stat -c %s old.partial.xfd) == 183936 ]] || fail "$WHAT: old.partial.xfd is not whole"
only notes.txt notes.partial.txt old.xfd old.partial.xfd

# 5. SIGINT and SIGTERM in the middle of an image. Standard error is a pipe that is full but for
# one page, so that the image stops at a failed sector some 50 sectors in until the pipe is read.
for sig in INT TERM; do
  fresh "SIG$sig in the middle of an image"
  cp ../fixtures/data.xfd old.atr
  mkfifo err.pipe
  exec 5<>err.pipe
  dd if=/dev/zero of=/dev/fd/5 bs=4096 count=64 oflag=nonblock status=none 2>/dev/null || true
  set -m  # the background command gets SIGINT as a foreground one would
  "$varnok" --drive A=../fixtures/all-bad.imd image old.atr >out 2>err.pipe 5<&- &
  pid=$!
  set +m
  head -c 4096 <&5 >/dev/null
  for _ in $(seq 100); do
    compgen -G 'old.atr.??????' >/dev/null && break
    sleep 0.05
  done
  compgen -G 'old.atr.??????' >/dev/null || fail "$WHAT: no new file beside old.atr"
  kill -s "$sig" "$pid"
  # Taken by varnok's signal thread before the pipe is read: a busy machine may otherwise run
  # the rest of the image before that thread sets the stop.
  e2e_wait_taken "$pid" "$sig"
  # What is in the pipe and what comes after, until varnok ends (its end closes the last writer).
  exec 6<err.pipe 5<&-
  cat <&6 >err
  exec 6<&-
  status=0
  wait "$pid" || status=$?
  if [[ $sig == INT ]]; then
    ((status == 130)) || fail "$WHAT: status $status: $(tail -n 3 err)"
    grep -aqE "^varnok: stopped by SIGINT after [0-9]+ of 720; old.atr is as it was$" err ||
      fail "$WHAT: $(tail -n 3 err)"
  else
    ((status == 143)) || fail "$WHAT: status $status: $(tail -n 3 err)"
  fi
  cmp -s old.atr ../fixtures/data.xfd || fail "$WHAT: old.atr changed"
  only notes.txt old.atr err.pipe
done

# 6. A standard output that is a drive's own image is refused before anything is written, however
# it is opened; the result lines of any command would go there too.
fresh "standard output on the drive's image"
cp ../fixtures/vol.atr own.atr
cp ../fixtures/data.imd own.imd
for drive in own.atr own.imd; do
  for command in "get MAP127.DAT -" "read -" "dir" "image -"; do
    for redirection in '1<>' '>>'; do
      cp "$drive" before
      status=0
      # shellcheck disable=SC2086  # the command's words
      eval '"$varnok" --drive "A=$drive" $command 2>err' "$redirection" '"$drive"' || status=$?
      ((status == 1)) || fail "$command ${redirection}$drive: status $status: $(cat err)"
      [[ $(cat err) == "varnok: standard output is the image of drive A: itself; nothing written" ]] ||
        fail "$command ${redirection}$drive: $(cat err)"
      cmp -s "$drive" before || fail "$command ${redirection}$drive changed the image"
    done
  done
done
# Another file takes them.
cp ../fixtures/vol.atr other.atr
"$varnok" --drive A=own.atr get MAP127.DAT - 1<>other.atr 2>err || fail "get - 1<>other.atr: $(cat err)"
cmp -s <(head -c 32257 other.atr) ../fixtures/map127.dat || fail "get - 1<>other.atr wrote no file"

# 7. image - writes the raw image to standard output, the result lines to standard error.
"$varnok" --drive A=../fixtures/data.imd image - >image.out 2>err || fail "image -: $(cat err)"
cmp -s image.out ../fixtures/data.xfd || fail "image - differs from the image file"
expect_line err "bytes 183936"
[[ ! -e ./- ]] || fail "image - made a file named -"
echo "pc outputs: all passed"
