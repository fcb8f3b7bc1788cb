#include "shell/pass_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace varnok {

namespace {
constexpr uint8_t kMarker = 0xA5;
std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// AddressSanitizer keeps shadow state per stack: each switch of stacks is announced to it, or it
// takes the pass's frames for overflows of the caller's stack. Nothing in the plain build.
#ifdef __SANITIZE_ADDRESS__
const void* caller_stack_bottom = nullptr;
std::size_t caller_stack_size = 0;
void EnteringPassStack(void** caller_fake_stack, const void* bottom, std::size_t size) {
  __sanitizer_start_switch_fiber(caller_fake_stack, bottom, size);
}
void BackOnCallerStack(void* caller_fake_stack) {
  __sanitizer_finish_switch_fiber(caller_fake_stack, nullptr, nullptr);
}
void StartedOnPassStack() {
  __sanitizer_finish_switch_fiber(nullptr, &caller_stack_bottom, &caller_stack_size);
}
void LeavingPassStackForGood() {
  // No fake stack to keep: the pass's frames are all gone.
  __sanitizer_start_switch_fiber(nullptr, caller_stack_bottom, caller_stack_size);
}
void ForgetOldFrames(void* bottom, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(bottom, size); }
// The sanitizer's own swapcontext adds nothing to the above but a warning printed over the
// screen, so the C library's is called directly.
int SwitchStacks(ucontext_t* from, const ucontext_t* to) {
  using Swap = int (*)(ucontext_t*, const ucontext_t*);
  static const Swap libc_swap = [] {
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* found = libc != nullptr ? dlsym(libc, "swapcontext") : nullptr;
    return found != nullptr ? reinterpret_cast<Swap>(found) : &swapcontext;
  }();
  return libc_swap(from, to);
}
#else
void EnteringPassStack(void**, const void*, std::size_t) {}
void BackOnCallerStack(void*) {}
void StartedOnPassStack() {}
void LeavingPassStackForGood() {}
void ForgetOldFrames(void*, std::size_t) {}
int SwitchStacks(ucontext_t* from, const ucontext_t* to) { return swapcontext(from, to); }
#endif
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
  StartedOnPassStack();
  auto* self = reinterpret_cast<PassStack*>((static_cast<uintptr_t>(high) << 32) | low);
  try {
    (*self->pass_)();
  } catch (const rt::ProgramEnd& end) {
    // Caught here: an exception cannot unwind across the switch of stacks.
    self->end_ = end;
  } catch (const std::exception& e) {
    self->end_ = rt::ProgramEnd{1, std::string("internal failure: ") + e.what()};
  }
  LeavingPassStackForGood();
  // Returning goes on at uc_link, the caller.
}

std::optional<rt::ProgramEnd> PassStack::Run(const std::function<void()>& pass) {
  ForgetOldFrames(base_, kBytes);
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
  void* caller_fake_stack = nullptr;
  EnteringPassStack(&caller_fake_stack, base_, kBytes);
  SwitchStacks(static_cast<ucontext_t*>(caller_), context);
  BackOnCallerStack(caller_fake_stack);
  return end_;
}

int32_t PassStack::UntouchedBytes() const {
  std::size_t n = 0;
  while (n < kBytes && base_[n] == kMarker) ++n;
  return static_cast<int32_t>(n);
}

}  // namespace varnok
