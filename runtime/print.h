// Printing at the cursor with the console's rules, in one call per printed statement:
//   PrintLine(rt, "Track = ", track, Zone{}, "Sector = ", sector, " Error code ", status);
// Texts print as they are (CP437 bytes), integers as number fields (" 5 ", "-5 "), Single and
// Whole as single- and double-precision values, Zone moves to the next print zone.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace rt {

struct Zone {};
struct Single {
  float value;
};
struct Whole {
  double value;
};

inline void PrintItem(Screen& s, std::string_view text) { PrintText(s, text); }
inline void PrintItem(Screen& s, const char* text) { PrintText(s, text); }
inline void PrintItem(Screen& s, const std::string& text) { PrintText(s, text); }
inline void PrintItem(Screen& s, Zone) { PrintZone(s); }
inline void PrintItem(Screen& s, Single v) { PrintText(s, SingleField(v.value)); }
inline void PrintItem(Screen& s, Whole v) { PrintText(s, DoubleField(v.value)); }
// Integers up to 32 bits, the widths the programs' numbers have.
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool> &&
         sizeof(T) <= sizeof(int32_t)) void PrintItem(Screen& s, T v) {
  PrintText(s, IntegerField(static_cast<int32_t>(v)));
}

// Tells the console the model changed (it may redraw now or a little later).
void ScreenChanged(Runtime& rt);

template <typename... Items>
void Print(Runtime& rt, const Items&... items) {
  (PrintItem(rt.screen, items), ...);
  ScreenChanged(rt);
}
template <typename... Items>
void PrintLine(Runtime& rt, const Items&... items) {
  (PrintItem(rt.screen, items), ...);
  PrintLineEnd(rt.screen);
  ScreenChanged(rt);
}
inline void Locate(Runtime& rt, int row, int col) { Locate(rt.screen, row, col); }
inline void ClearScreen(Runtime& rt) {
  ClearScreen(rt.screen);
  ScreenChanged(rt);
}

}  // namespace rt
