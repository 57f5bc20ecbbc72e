#include "core/schema/record_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define BCC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BCC_ADDRESS_SANITIZER 1
#endif
#endif

namespace bcc::schema {
namespace {

#ifdef BCC_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Blocks of up to kLargestKept bytes are kept, in size classes kGranule bytes apart; a class
// serves every size up to its own, so each block of a class is allocated at the class size.
constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 16;
constexpr std::size_t kLargestKept = kClasses * kGranule;
// The most a thread keeps: about what a large decoded message (thousands of map entries and
// nested records) gives back at once. Under AddressSanitizer nothing is kept, so that a use
// of a freed record is still caught.
constexpr std::size_t kKeptBytesPerThread = kAddressSanitizer ? 0 : std::size_t{2} << 20;

std::size_t class_of(std::size_t size) { return (size - 1) / kGranule; }
std::size_t class_size(std::size_t index) { return (index + 1) * kGranule; }

// The blocks one thread keeps, a list per size class threaded through the blocks themselves.
// Trivially destructible, so that it stays usable until the thread ends: the blocks are given
// back by a KeptBlocksRelease, and records freed after that go straight to the system.
struct KeptBlocks {
  struct FreeBlock {
    FreeBlock* next;
  };

  FreeBlock* heads[kClasses];
  std::size_t bytes;
  bool release_registered;
  bool released;

  void* take(std::size_t index) {
    FreeBlock* block = heads[index];
    if (block == nullptr) return nullptr;
    heads[index] = block->next;
    bytes -= class_size(index);
    return block;
  }

  bool keep(void* block, std::size_t index);

  void release() {
    for (std::size_t index = 0; index < kClasses; ++index) {
      while (FreeBlock* block = heads[index]) {
        heads[index] = block->next;
        ::operator delete(block, class_size(index));
      }
    }
    bytes = 0;
    released = true;
  }
};

constinit thread_local KeptBlocks kept_blocks{};

// Gives the thread's kept blocks back when the thread ends; made on the first block kept.
struct KeptBlocksRelease {
  KeptBlocksRelease() = default;
  KeptBlocksRelease(const KeptBlocksRelease&) = delete;
  KeptBlocksRelease& operator=(const KeptBlocksRelease&) = delete;
  ~KeptBlocksRelease() { kept_blocks.release(); }
};

bool KeptBlocks::keep(void* block, std::size_t index) {
  if (released || bytes + class_size(index) > kKeptBytesPerThread) return false;
  if (!release_registered) {
    thread_local KeptBlocksRelease release_at_thread_end;
    release_registered = true;
  }
  heads[index] = ::new (block) FreeBlock{heads[index]};
  bytes += class_size(index);
  return true;
}

}  // namespace

void* allocate_record_block(std::size_t size) {
  if (size == 0 || size > kLargestKept) return ::operator new(size);
  std::size_t index = class_of(size);
  if (void* block = kept_blocks.take(index)) return block;
  return ::operator new(class_size(index));
}

void free_record_block(void* block, std::size_t size) noexcept {
  if (size == 0 || size > kLargestKept) return ::operator delete(block, size);
  std::size_t index = class_of(size);
  if (!kept_blocks.keep(block, index)) ::operator delete(block, class_size(index));
}

}  // namespace bcc::schema
