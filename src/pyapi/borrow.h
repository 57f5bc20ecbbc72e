// The borrow state of an object: any number of readers or one writer, never waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace bcc::pyapi {

// 0 when free, n > 0 while n shared borrows are held, -1 while one exclusive borrow
// is held. Taking a borrow never waits: a conflict is refused at once.
class BorrowState {
 public:
  bool try_share() noexcept {
    std::int64_t seen = state_.load(std::memory_order_relaxed);
    while (seen != kExclusive) {
      if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

  bool try_exclusive() noexcept {
    std::int64_t expected = 0;
    return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::int64_t kExclusive = -1;
  std::atomic<std::int64_t> state_{0};
};

// Raise RuntimeError "Already mutably borrowed" / "Already borrowed" and throw.
[[noreturn]] void raise_already_mutably_borrowed();
[[noreturn]] void raise_already_borrowed();

// A shared borrow held for the life of the guard.
class SharedBorrow {
 public:
  // Takes the borrow or raises RuntimeError "Already mutably borrowed".
  explicit SharedBorrow(BorrowState& state) : state_(&state) {
    if (!state.try_share()) raise_already_mutably_borrowed();
  }
  // Takes the borrow if it can be had: for callers that answer a refusal otherwise.
  static std::optional<SharedBorrow> try_take(BorrowState& state) {
    if (!state.try_share()) return std::nullopt;
    return SharedBorrow(&state);
  }
  SharedBorrow(SharedBorrow&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (state_ != nullptr) state_->release_shared();
  }

 private:
  explicit SharedBorrow(BorrowState* taken) : state_(taken) {}
  BorrowState* state_;
};

// The exclusive borrow held for the life of the guard.
class ExclusiveBorrow {
 public:
  // Takes the borrow or raises RuntimeError "Already borrowed".
  explicit ExclusiveBorrow(BorrowState& state) : state_(state) {
    if (!state.try_exclusive()) raise_already_borrowed();
  }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() { state_.release_exclusive(); }

 private:
  BorrowState& state_;
};

}  // namespace bcc::pyapi
