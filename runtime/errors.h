// Numbered run-time errors and their dispatch to the program's one handler.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rt {

enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNumber = 52,  // a statement on file 1 while it is closed
  kFileNotFound = 53,
  kBadFileMode = 54,  // a statement that file 1's mode refuses (a write to a file open for input)
  kDeviceIoError = 57,
  kDiskFull = 61,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The meaning of each error number, as the error trap and the program's end show it.
struct ErrorMessageRow {
  ErrorNumber number;
  const char* message;
};
inline constexpr ErrorMessageRow kErrorMessages[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOutOfMemory, "Out of memory"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kBadFileNumber, "Bad file number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
};

// The meaning of an error number ("File not found"); "Unprintable error" for unknown numbers.
const char* ErrorMessage(int number);

struct ErrorState {
  // The program's handler (VARNOK's error trap). Without one a raised error ends the program.
  std::function<void(int number)> handler;
  bool handling = false;
  // Where the error being handled arose ("OPEN out.bin"): the statement and its file.
  std::string where;
  // The last error DOS would have called critical: DOS critical-error code in the low byte,
  // device information byte in the high byte; kept between errors, 0 until the first one.
  int32_t device_code = 0;
  // Its device: "A:"-style for a disk, else an 8-character device name; empty until then.
  std::string device_string;
};

struct Runtime;

// Raises run-time error `number`: runs the handler at once and returns false, so that a failing
// service can `return RaiseError(...)` and its caller goes on with its next step. Raised while the
// handler runs, the error ends the program with its message and `where`, status 1.
bool RaiseError(Runtime& rt, int number, std::string_view where);
// Records a critical device error (see ErrorState) before the error is raised.
void NoteDeviceError(Runtime& rt, int32_t device_code, std::string device_string);

// Thrown by EndProgram and caught only by the program's main (and by tests): the one way a
// program ends, so that destructors restore the terminal and save images on every path.
struct ProgramEnd {
  int status;
  std::string message;  // printed on standard error after the terminal is restored; may be empty
};
[[noreturn]] void EndProgram(int status, std::string message = {});

}  // namespace rt
