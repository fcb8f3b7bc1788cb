#include "tallier/workers.h"

#include <sched.h>

#include <new>
#include <system_error>

namespace tallier {

Workers::Workers(unsigned count) : count_(count) {}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool Workers::TakeBuffers() {
  for (unsigned i = 0; i <= count_; ++i) {
    uint8_t* buffer = new (std::nothrow) uint8_t[kCrcBufferBytes];
    if (buffer == nullptr) {
      buffers_.clear();  // so that the report of the failure has memory to be made with
      return false;
    }
    buffers_.emplace_back(buffer);
  }
  return true;
}

void Workers::StartThreads() {
  while (threads_.size() < count_) {
    try {
      threads_.emplace_back(&Workers::ThreadMain, this, static_cast<unsigned>(threads_.size() + 1));
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there (or the caller, with none) do the work.
      return;
    }
  }
}

bool Workers::AllTaken() {
  return !more_items_.load() && next_item_.load() >= items_.load() && items_running_.load() == 0 &&
         tasks_queued_.load() == 0;
}

bool Workers::DoOne(uint8_t* buffer) {
  if (tasks_queued_.load() > 0) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        tasks_queued_.fetch_sub(1);
        tasks_running_.fetch_add(1);
      }
    }
    if (task) {
      task(buffer);
      task = nullptr;  // what it holds goes with it, in this thread
      if (tasks_running_.fetch_sub(1) == 1 && idle_.load() > 0) {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
      }
      return true;
    }
  }
  // Counted as running before it is taken, so that a thread that sees no item left and none
  // running knows no task can come any more.
  items_running_.fetch_add(1);
  // Claimed only below the count, which may still grow: no number is passed over.
  std::size_t item = next_item_.load();
  bool taken = false;
  while (item < items_.load() && !(taken = next_item_.compare_exchange_weak(item, item + 1))) {
  }
  if (taken) (*job_.load())(item, buffer);
  if (items_running_.fetch_sub(1) == 1 && idle_.load() > 0) {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
  return taken;
}

void Workers::ThreadMain(unsigned index) {
  // A descriptor table of its own: opens and closes in other threads then take no lock that this
  // one needs. Where the system refuses, the thread works on with the shared one.
  (void)unshare(CLONE_FILES);
  uint8_t* buffer = buffers_[index].get();
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    for (;;) {
      if (DoOne(buffer)) continue;
      std::unique_lock lock(mutex_);
      idle_.fetch_add(1);
      wake_.wait(lock, [&] {
        return stopping_ || tasks_queued_.load() > 0 || next_item_.load() < items_.load() ||
               AllTaken();
      });
      idle_.fetch_sub(1);
      if (stopping_) return;
      if (AllTaken()) break;
    }
  }
}

void Workers::Start(std::size_t items, const Job& job, bool more_to_come) {
  StartThreads();
  {
    std::lock_guard lock(mutex_);
    job_.store(&job);
    items_.store(items);
    more_items_.store(more_to_come);
    next_item_.store(0);
    ++generation_;
  }
  wake_.notify_all();
}

void Workers::AddItems(std::size_t items) {
  items_.store(items);
  if (idle_.load() > 0) {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
}

void Workers::EndItems() {
  more_items_.store(false);
  if (idle_.load() > 0) {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }
}

void Workers::AddTasks(std::vector<Task> tasks) {
  if (tasks.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (Task& task : tasks) tasks_.push_back(std::move(task));
    tasks_queued_.fetch_add(tasks.size());
  }
  wake_.notify_all();
}

bool Workers::HelpOnce() { return DoOne(CallerBuffer()); }

void Workers::StopTakingItems() {
  next_item_.store(items_.load());
  EndItems();
}

void Workers::Wait() {
  if (threads_.empty()) {
    while (HelpOnce()) {
    }
  } else {
    std::unique_lock lock(mutex_);
    idle_.fetch_add(1);
    wake_.wait(lock, [&] { return AllTaken() && tasks_running_.load() == 0; });
    idle_.fetch_sub(1);
  }
  items_.store(0);
}

}  // namespace tallier
