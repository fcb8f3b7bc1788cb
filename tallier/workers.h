// The threads that read files, each with its own read buffer of kCrcBufferBytes taken once at the
// start. The calling thread is worker 0 and works along in every job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

  explicit Workers(unsigned count);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Takes the buffers of all workers; false when the memory cannot be had.
  bool TakeBuffers();
  unsigned Count() const { return count_; }

  // Runs job(i, buffer) for every i below `items`, spread over the workers in no fixed order,
  // and returns when all are done. Threads start on the first job that has work for them; when
  // one cannot be started, the others do its share.
  void Run(std::size_t items, const Job& job);

 private:
  void StartThreads(unsigned wanted);
  void ThreadMain(unsigned index);
  void TakeItems(const Job& job, uint8_t* buffer);

  unsigned count_;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable wake_;      // a new job, or the end
  std::condition_variable finished_;  // a worker left the job
  uint64_t generation_ = 0;
  bool stopping_ = false;
  const Job* job_ = nullptr;
  std::size_t items_ = 0;
  std::size_t next_item_ = 0;  // under mutex_
  unsigned busy_ = 0;          // threads inside the current job
};

}  // namespace tallier
