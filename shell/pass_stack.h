// The stack each pass of the main loop runs on: reserved once, painted with a marker before
// every pass, so that the menu can show how much of it the pass has never touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "runtime/errors.h"

namespace varnok {

class PassStack {
 public:
  // Comfortably above the 14000 bytes the program was once held to: the terminal library, the
  // C library's file and process calls and LibDsk run on it too.
  static constexpr std::size_t kBytes = 256 * 1024;

  PassStack();
  ~PassStack();
  PassStack(const PassStack&) = delete;
  PassStack& operator=(const PassStack&) = delete;

  // Paints the stack and runs `pass` on it. Returns the program's end when the pass ended the
  // program (rt::ProgramEnd), nothing when the pass returned.
  std::optional<rt::ProgramEnd> Run(const std::function<void()>& pass);
  // Bytes at the far end of the stack that still hold the marker.
  int32_t UntouchedBytes() const;

 private:
  static void Trampoline(unsigned high, unsigned low);
  void* mapping_ = nullptr;  // guard page, then the stack
  uint8_t* base_ = nullptr;  // lowest usable byte
  const std::function<void()>* pass_ = nullptr;
  std::optional<rt::ProgramEnd> end_;
  void* caller_ = nullptr;   // ucontext_t of the caller
  void* context_ = nullptr;  // ucontext_t of the pass
};

}  // namespace varnok
