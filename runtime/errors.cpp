// Run-time errors: messages, the dispatch to the handler, and the end of the program.
#include "runtime/errors.h"

#include <string>

#include "runtime/runtime.h"

namespace rt {

const char* ErrorMessage(int number) {
  for (const ErrorMessageRow& row : kErrorMessages) {
    if (row.number == number) return row.message;
  }
  return "Unprintable error";
}

namespace {

// Leaves the handling state however the handler is left, an ending program included.
struct HandlingScope {
  explicit HandlingScope(ErrorState& e) : error(e) { error.handling = true; }
  ~HandlingScope() { error.handling = false; }
  ErrorState& error;
};

}  // namespace

bool RaiseError(Runtime& rt, int number, std::string_view where) {
  ErrorState& e = rt.error;
  if (e.handler && !e.handling) {
    HandlingScope scope(e);
    e.where = std::string(where);
    e.handler(number);
    return false;
  }
  std::string message =
      std::string(ErrorMessage(number)) + " (error " + std::to_string(number) + ")";
  if (!where.empty()) message += " in " + std::string(where);
  EndProgram(1, message);
}

void NoteDeviceError(Runtime& rt, int32_t device_code, std::string device_string) {
  rt.error.device_code = device_code;
  rt.error.device_string = std::move(device_string);
}

void EndProgram(int status, std::string message) { throw ProgramEnd{status, std::move(message)}; }

}  // namespace rt
