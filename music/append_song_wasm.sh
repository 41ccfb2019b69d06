#!/bin/sh
# append_song_wasm.sh IMAGE PROGRAM.wasm
# Appends the song image to the program file as the contents of a custom
# section named "song", the last section of the module: the file stays a
# valid module, and its last bytes are the image, as at the end of the
# native executable.
set -e
image=$1
program=$2
size=$(wc -c < "$image")

# Writes n as an unsigned LEB128 number.
leb128() {
    n=$1
    bytes=""
    while :; do
        byte=$((n & 127))
        n=$((n >> 7))
        if [ "$n" -ne 0 ]; then byte=$((byte | 128)); fi
        bytes="$bytes$(printf '\\%03o' "$byte")"
        if [ "$n" -eq 0 ]; then break; fi
    done
    printf "$bytes"
}

{
    printf '\000'
    leb128 $((1 + 4 + size))
    leb128 4
    printf 'song'
    cat "$image"
} >> "$program"
