// The boot loader (boot_loader.s) as the build assembled it: three 128-byte boot sectors that
// load a binary load file, and where its parameters go.
#pragma once

#include <cstdint>
#include <span>

namespace varnok::boot
{

inline constexpr int kLoaderBytes = 384;
// Where the OS loads it.
inline constexpr uint16_t kLoaderBase = 0x0700;
// The memory it uses while it loads, buffers and variables included: a file that loads into
// it cannot be loaded.
inline constexpr uint16_t kLoaderFirst = 0x0700;
inline constexpr uint16_t kLoaderLast = 0x0A87;

// Offsets in the image of the parameters varnok patches in.
struct LoaderPatches {
    int next;             // word: the first data sector (links) or first map sector (maps)
    int left;             // word: maps: minus the number of data sectors
    int size_lo;          // byte: the sector size, low byte
    int size_hi;          // byte: and high byte
    int next_sector;      // word: the address of next_linked or next_mapped
    int link_at;          // byte: the offset of the link bytes (sector size - 3)
    int link_mask;        // byte: a link's high bits, 03h beside a file number, FFh for 16 bits
    int last_end;         // byte: maps: the bytes of the last data sector (0 for 256)
    uint16_t next_linked; // the loader's routine that follows links
    uint16_t next_mapped; // and the one that follows maps
};

std::span<const uint8_t, kLoaderBytes> LoaderImage();
const LoaderPatches &Patches();

} // namespace varnok::boot
