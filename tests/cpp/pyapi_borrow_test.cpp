// The borrow state: any number of readers or one writer, refused at once, also when
// many threads take and release borrows of one object together.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pyapi/borrow.h"

namespace bcc::pyapi {
namespace {

TEST(BorrowState, ReadersShareAndExcludeTheWriter) {
  BorrowState state;
  // Any number of shared borrows may coexist, but the exclusive one is refused until the last
  // shared borrow is released.
  ASSERT_TRUE(state.try_share());
  ASSERT_TRUE(state.try_share());
  EXPECT_FALSE(state.try_exclusive());
  state.release_shared();
  EXPECT_FALSE(state.try_exclusive());
  state.release_shared();
  ASSERT_TRUE(state.try_exclusive());
  EXPECT_FALSE(state.try_share());
  EXPECT_FALSE(state.try_exclusive());
  state.release_exclusive();
  EXPECT_TRUE(state.try_share());
}

TEST(BorrowState, ContendedBorrowsNeverLetAWriterMeetAnyoneElse) {
  BorrowState state;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};
  std::atomic<int> writes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        // Adding t staggers the threads, so at any step some threads try to write while others
        // read.
        if ((i + t) % 4 == 0) {
          if (!state.try_exclusive()) continue;
          // fetch_add returns the previous count, so a nonzero result means another writer was
          // inside. A nonzero reader count means a reader overlapped this writer.
          if (writers.fetch_add(1) != 0 || readers.load() != 0) violations.fetch_add(1);
          writes.fetch_add(1);
          writers.fetch_sub(1);
          state.release_exclusive();
        } else {
          if (!state.try_share()) continue;
          readers.fetch_add(1);
          if (writers.load() != 0) violations.fetch_add(1);
          readers.fetch_sub(1);
          state.release_shared();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  // This guards against a run where every exclusive attempt was refused, which would make zero
  // violations prove nothing.
  EXPECT_GT(writes.load(), 0);
  EXPECT_TRUE(state.try_exclusive());  // every borrow was released
}

}  // namespace
}  // namespace bcc::pyapi
