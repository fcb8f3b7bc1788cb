# Writes OUT, the C++ source of boot_image.h: the bytes of IMAGE (the assembled loader) and the
# offsets of its Patch... labels from LABELS (ld65 -Ln: "al 00076E .PatchNext").
file(READ ${IMAGE} hex HEX)
string(LENGTH "${hex}" length)
if(NOT length EQUAL 768)
  message(FATAL_ERROR "${IMAGE}: the loader is not 384 bytes")
endif()
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
file(STRINGS ${LABELS} lines)
set(base 1792)  # $0700
foreach(line IN LISTS lines)
  if(line MATCHES "^al ([0-9A-F]+) \\.([A-Za-z]+)$")
    math(EXPR value "0x${CMAKE_MATCH_1}")
    set(label_${CMAKE_MATCH_2} ${value})
  endif()
endforeach()
set(fields)
foreach(name Next Left SizeLo SizeHi NextSector LinkAt LinkMask LastEnd)
  if(NOT DEFINED label_Patch${name})
    message(FATAL_ERROR "${LABELS}: no Patch${name}")
  endif()
  math(EXPR offset "${label_Patch${name}} - ${base}")
  string(APPEND fields "${offset}, ")
endforeach()
file(WRITE ${OUT} "// Made by atari/boot/boot_image.cmake from the assembled boot loader.
#include \"atari/boot/boot_image.h\"

namespace varnok::boot {
namespace {
constexpr uint8_t kImage[kLoaderBytes] = {${bytes}};
constexpr LoaderPatches kPatches = {${fields}${label_NextLinked}, ${label_NextMapped}};
}  // namespace

std::span<const uint8_t, kLoaderBytes> LoaderImage() { return std::span<const uint8_t, kLoaderBytes>(kImage); }
const LoaderPatches& Patches() { return kPatches; }

}  // namespace varnok::boot
")
