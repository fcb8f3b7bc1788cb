#include "tallier/workers.h"

#include <new>
#include <system_error>

namespace tallier {

Workers::Workers(unsigned count) : count_(count == 0 ? 1 : count) {}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool Workers::TakeBuffers() {
  for (unsigned i = 0; i < count_; ++i) {
    uint8_t* buffer = new (std::nothrow) uint8_t[kCrcBufferBytes];
    if (buffer == nullptr) {
      buffers_.clear();  // so that the report of the failure has memory to be made with
      return false;
    }
    buffers_.emplace_back(buffer);
  }
  return true;
}

void Workers::StartThreads(unsigned wanted) {
  if (wanted > count_ - 1) wanted = count_ - 1;
  while (threads_.size() < wanted) {
    try {
      threads_.emplace_back(&Workers::ThreadMain, this, static_cast<unsigned>(threads_.size() + 1));
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there (and the caller) do the work.
      count_ = static_cast<unsigned>(threads_.size() + 1);
      return;
    }
  }
}

void Workers::TakeItems(const Job& job, uint8_t* buffer) {
  for (;;) {
    std::size_t item;
    {
      std::lock_guard lock(mutex_);
      if (next_item_ >= items_) return;
      item = next_item_++;
    }
    job(item, buffer);
  }
}

void Workers::ThreadMain(unsigned index) {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const Job* job = job_;
    if (job == nullptr) continue;  // woke after that job had already ended
    ++busy_;
    lock.unlock();
    TakeItems(*job, buffers_[index].get());
    lock.lock();
    if (--busy_ == 0) finished_.notify_all();
  }
}

void Workers::Run(std::size_t items, const Job& job) {
  if (items == 0) return;
  StartThreads(static_cast<unsigned>(items > count_ ? count_ : items) - 1);
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    items_ = items;
    next_item_ = 0;
    ++generation_;
  }
  if (!threads_.empty()) wake_.notify_all();
  TakeItems(job, buffers_[0].get());
  // Every item has been taken; wait for the threads still working on theirs.
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

}  // namespace tallier
