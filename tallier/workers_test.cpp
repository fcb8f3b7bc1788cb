#include "tallier/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tallier {
namespace {

constexpr std::size_t kItems = 5000;
constexpr std::size_t kTaskEvery = 97;  // some items hand tasks to all workers, as a large file

TEST(Workers, ItemsAddedWhileTheJobRunsAreEachDoneOnce) {
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers workers(threads);
    ASSERT_TRUE(workers.TakeBuffers());
    std::vector<std::atomic<int>> done(kItems), tasks_done(kItems / kTaskEvery + 1);
    const Workers::Job job = [&](std::size_t i, uint8_t*) {
      done[i].fetch_add(1);
      if (i % kTaskEvery == 0) {
        std::vector<Workers::Task> tasks;
        tasks.push_back([&tasks_done, i](uint8_t*) { tasks_done[i / kTaskEvery].fetch_add(1); });
        workers.AddTasks(std::move(tasks));
      }
    };
    workers.Start(0, job, true);
    // In steps of every size, with pauses in which the workers run dry and go idle.
    for (std::size_t items = 1, step = 1; items < kItems; items += step++) {
      workers.AddItems(items);
      if (step % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    workers.AddItems(kItems);
    workers.EndItems();
    workers.Wait();
    for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(done[i].load(), 1) << "item " << i;
    for (std::size_t k = 0; k < tasks_done.size(); ++k) ASSERT_EQ(tasks_done[k].load(), 1) << k;
  }
}

TEST(Workers, StoppingWhileItemsStillComeEndsTheWait) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers workers(threads);
    ASSERT_TRUE(workers.TakeBuffers());
    std::vector<std::atomic<int>> done(1000);
    const Workers::Job job = [&](std::size_t i, uint8_t*) { done[i].fetch_add(1); };
    workers.Start(0, job, true);
    workers.AddItems(500);
    workers.StopTakingItems();
    workers.Wait();  // no EndItems: stopping alone must end it
    for (std::size_t i = 0; i < done.size(); ++i) ASSERT_LE(done[i].load(), i < 500 ? 1 : 0) << i;
    // The same workers take a new job afterwards.
    std::atomic<int> second{0};
    const Workers::Job count = [&](std::size_t, uint8_t*) { second.fetch_add(1); };
    workers.Start(300, count);
    workers.Wait();
    EXPECT_EQ(second.load(), 300);
  }
}

}  // namespace
}  // namespace tallier
