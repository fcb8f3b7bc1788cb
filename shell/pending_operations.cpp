// Menu letters whose operation is not built yet return to the start-up without output.
#include "builders/builders.h"
#include "diskops/diskops.h"
#include "transfer/transfer.h"

namespace varnok {
#ifndef VARNOK_HAVE_DISKOPS
void VerifyDataDisk(Program&) {}
void FormatDataDisk(Program&, int16_t) {}
#endif
#ifndef VARNOK_HAVE_TRANSFER
void WriteFileToAtari(Program&) {}
void ReadFileFromAtari(Program&) {}
#endif
#ifndef VARNOK_HAVE_BUILDERS
void WriteSpartaDos(Program&) {}
void WriteMyDos(Program&) {}
void MakeXfdImage(Program&) {}
#endif
}  // namespace varnok
