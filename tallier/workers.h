// The threads that read files, each with its own read buffer of kCrcBufferBytes taken once at the
// start and its own descriptor table, so that the opens and closes of one thread never wait for
// another's. The calling thread stays free to write the list while they work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tallier {

inline constexpr std::size_t kCrcBufferBytes = 32768;

class Workers {
 public:
  // A job item: its number and the read buffer of the worker that does it.
  using Job = std::function<void(std::size_t item, uint8_t* buffer)>;
  // A piece of work that a job hands to all workers (a segment of a large file).
  using Task = std::function<void(uint8_t* buffer)>;

  // `count` threads; with 0, the calling thread does every item through HelpOnce and Wait.
  explicit Workers(unsigned count);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Takes the buffers of all workers (and one for the calling thread); false when the memory
  // cannot be had.
  bool TakeBuffers();
  unsigned Count() const { return count_; }
  // The calling thread's buffer, which HelpOnce also reads into.
  uint8_t* CallerBuffer() { return buffers_[0].get(); }
  // Starts the threads now rather than with the first job; as many as the system gives.
  void StartThreads();

  // Starts job(i, buffer) for every i below `items`, spread over the workers in no fixed order,
  // and returns at once. Every descriptor a job opens must be closed in that same job or task:
  // each worker has a descriptor table of its own. With `more_to_come`, AddItems raises the count
  // while the job runs, until EndItems.
  void Start(std::size_t items, const Job& job, bool more_to_come = false);
  // Items 0 to `items` - 1 may be taken now; what a job reads for them must be in place before.
  void AddItems(std::size_t items);
  void EndItems();
  // Queues tasks that the workers take before further items. Callable from a job.
  void AddTasks(std::vector<Task> tasks);
  // Does one item or task in the calling thread, when no thread could be started; false when
  // there is none left to take.
  bool HelpOnce();
  bool HasThreads() const { return !threads_.empty(); }
  // Takes no more items; the ones begun and the tasks queued are still done.
  void StopTakingItems();
  // Returns when every item and task is done.
  void Wait();

 private:
  void ThreadMain(unsigned index);
  // One item or task; false when none is left to take now.
  bool DoOne(uint8_t* buffer);
  bool AllTaken();

  unsigned count_;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;  // [0] for the calling thread
  std::vector<std::thread> threads_;

  std::atomic<const Job*> job_{nullptr};
  std::atomic<std::size_t> items_{0};  // the items that may be taken so far
  std::atomic<bool> more_items_{false};
  std::atomic<std::size_t> next_item_{0};
  std::atomic<std::size_t> items_running_{0};  // items begun and not returned: they may add tasks
  std::atomic<std::size_t> tasks_queued_{0};   // tasks_.size(), read without the lock
  std::atomic<std::size_t> tasks_running_{0};
  std::atomic<unsigned> idle_{0};  // threads waiting on `wake_`

  std::mutex mutex_;
  std::deque<Task> tasks_;            // under mutex_
  std::condition_variable wake_;      // tasks queued, a new job, or the end
  std::condition_variable finished_;  // the job may be over
  uint64_t generation_ = 0;           // under mutex_
  bool stopping_ = false;             // under mutex_
};

}  // namespace tallier
