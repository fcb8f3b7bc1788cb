// Menu letter B: reads every sector from a chosen track to the last one and counts failures.
#include <string>

#include "bios/atari_geometry.h"
#include "disk/atari_mode.h"
#include "diskops/diskops.h"
#include "runtime/input.h"
#include "runtime/number.h"
#include "runtime/print.h"

namespace varnok {

namespace {

constexpr int16_t kLastTrack = atari::kLastTrack;
constexpr int16_t kLastSector = atari::kSectorsPerTrack;
constexpr int16_t kMostErrors = 10;  // the failure after this many stops the verify

// Asks until the answer's whole-number value is a track; an empty or non-numeric answer is 0.
int16_t AskStartTrack(Program& p) {
  for (;;) {
    rt::PrintLine(p.rt,
                  "Input track to begin with (0 to " + std::to_string(kLastTrack) + " normally).");
    const std::string track_text = rt::LineInput(p.rt);
    const double value =
        track_text.empty() ? 0.0 : rt::RoundHalfEven(rt::NumberAtStart(track_text));
    // Compared as a double first, so that 1E9 or a NaN cannot wrap into range.
    if (value >= 0.0 && value <= kLastTrack) return static_cast<int16_t>(value);
  }
}

}  // namespace

void VerifySectors(Program& p, int16_t start_track, const SectorHooks& hooks) {
  p.ErrorCount = 0;
  // Setting the counters to the last sector and track ends both loops after this sector.
  for (p.Track = start_track; p.Track <= kLastTrack; ++p.Track) {
    for (p.Sector = 1; p.Sector <= kLastSector; ++p.Sector) {
      ReadSectorReport(p);
      hooks.SectorDone();
      if (p.ErrorCount > kMostErrors) {
        p.Sector = kLastSector;
        p.Track = kLastTrack;
        hooks.Note("Too many errors.");
      }
      if (hooks.Stop()) {
        p.Sector = kLastSector;
        p.Track = kLastTrack;
      }
    }
  }
}

void VerifyDataDisk(Program& p) {
  rt::ClearScreen(p.rt);
  p.ErrorCount = 0;
  const int16_t start_track = AskStartTrack(p);
  SectorHooks hooks;
  hooks.note = [&p](const char* line) { rt::PrintLine(p.rt, line); };
  // Any other key is consumed here, so it cannot answer the key wait below.
  hooks.stop = [&p] {
    if (rt::PollKey(p.rt) != rt::kEscKey) return false;
    rt::PrintLine(p.rt, "ESCAPE");
    return true;
  };
  VerifySectors(p, start_track, hooks);
  rt::Locate(p.rt, 14, 10);
  rt::PrintLine(p.rt, "There were ", p.ErrorCount, " errors.");
  rt::PrintLine(p.rt, "Hit a key to continue.");
  rt::WaitForKey(p.rt);
}

}  // namespace varnok
