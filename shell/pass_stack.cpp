#include "shell/pass_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace varnok {

namespace {
constexpr uint8_t kMarker = 0xA5;
std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
}  // namespace

PassStack::PassStack() {
  // A page below the stack that may not be touched: an overflow faults instead of corrupting.
  mapping_ = mmap(nullptr, kBytes + PageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                  -1, 0);
  if (mapping_ == MAP_FAILED) throw std::bad_alloc();
  mprotect(mapping_, PageSize(), PROT_NONE);
  base_ = static_cast<uint8_t*>(mapping_) + PageSize();
  caller_ = new ucontext_t;
  context_ = new ucontext_t;
}

PassStack::~PassStack() {
  munmap(mapping_, kBytes + PageSize());
  delete static_cast<ucontext_t*>(caller_);
  delete static_cast<ucontext_t*>(context_);
}

void PassStack::Trampoline(unsigned high, unsigned low) {
  auto* self = reinterpret_cast<PassStack*>((static_cast<uintptr_t>(high) << 32) | low);
  try {
    (*self->pass_)();
  } catch (const rt::ProgramEnd& end) {
    // Caught here: an exception cannot unwind across the switch of stacks.
    self->end_ = end;
  } catch (const std::exception& e) {
    self->end_ = rt::ProgramEnd{1, std::string("internal failure: ") + e.what()};
  }
  // Returning goes on at uc_link, the caller.
}

std::optional<rt::ProgramEnd> PassStack::Run(const std::function<void()>& pass) {
  std::memset(base_, kMarker, kBytes);
  auto* context = static_cast<ucontext_t*>(context_);
  getcontext(context);
  context->uc_stack.ss_sp = base_;
  context->uc_stack.ss_size = kBytes;
  context->uc_link = static_cast<ucontext_t*>(caller_);
  pass_ = &pass;
  end_.reset();
  auto self = reinterpret_cast<uintptr_t>(this);
  makecontext(context, reinterpret_cast<void (*)()>(&PassStack::Trampoline), 2,
              static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
  swapcontext(static_cast<ucontext_t*>(caller_), context);
  return end_;
}

int32_t PassStack::UntouchedBytes() const {
  std::size_t n = 0;
  while (n < kBytes && base_[n] == kMarker) ++n;
  return static_cast<int32_t>(n);
}

}  // namespace varnok
