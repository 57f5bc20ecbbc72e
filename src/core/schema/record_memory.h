#pragma once

// Heap blocks of records: nested records and map entries. Decoding a large message makes
// thousands of small blocks, and freeing the result gives them all back. Each thread keeps
// the small blocks it frees, up to a bound, and serves its next blocks of the same size class
// from them; the rest go back to the system allocator. Every block is an ordinary operator-new
// block, so a record made in one thread may be freed in any other.

#include <cstddef>
#include <new>
#include <utility>

namespace bcc::schema {

// A block of at least `size` bytes, aligned as operator new aligns. Freed with
// free_record_block and the same size.
void* allocate_record_block(std::size_t size);
void free_record_block(void* block, std::size_t size) noexcept;

// The allocator of map nodes and bucket arrays.
template <class T>
struct RecordAllocator {
  using value_type = T;

  RecordAllocator() = default;
  template <class U>
  RecordAllocator(const RecordAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) { return static_cast<T*>(allocate_record_block(count * sizeof(T))); }
  void deallocate(T* block, std::size_t count) noexcept { free_record_block(block, count * sizeof(T)); }

  template <class U>
  bool operator==(const RecordAllocator<U>&) const noexcept {
    return true;
  }
};

// A record on the heap, and its end.
template <class T, class... Args>
T* new_record(Args&&... args) {
  void* block = allocate_record_block(sizeof(T));
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    free_record_block(block, sizeof(T));
    throw;
  }
}

template <class T>
void delete_record(T* record) noexcept {
  if (record == nullptr) return;
  record->~T();
  free_record_block(record, sizeof(T));
}

}  // namespace bcc::schema
