// The one place where printing reaches the console.
#include "runtime/print.h"

namespace rt {

void ScreenChanged(Runtime& rt) { rt.console.Show(rt.screen); }

}  // namespace rt
