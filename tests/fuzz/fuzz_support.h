// What the harnesses share: checked properties, an allocation meter, the record types by
// selector byte, and records made from a descriptor.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema/descriptor.h"
#include "fuzz_records.gen.h"

namespace bcc::fuzz {

// A property that failed: reported with the input's bytes and made a crash, which libFuzzer
// keeps as an artifact.
[[noreturn]] inline void property_failed(const char* property, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %s\n%.*s\n", property, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void require(bool holds, const char* property, std::string_view detail = {}) {
  if (!holds) property_failed(property, detail);
}

// The most bytes live at once on the heap, beyond those live when it started, while a meter
// is running. One meter runs at a time; the harnesses run their readers on one thread.
class AllocationMeter {
 public:
  AllocationMeter() {
    install_hooks();
    live_ = 0;
    peak_ = 0;
    running_ = true;
  }
  ~AllocationMeter() { running_ = false; }
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  std::int64_t peak() const { return peak_; }

  // Fails the property when the peak passed `limit` bytes.
  void require_at_most(std::int64_t limit, const char* reader) const {
    if (peak_ > limit) {
      property_failed("a reader allocates no more than its bound",
                      std::string(reader) + ": peak " + std::to_string(peak_) + " bytes, bound " + std::to_string(limit));
    }
  }

 private:
  static void on_malloc(const volatile void*, size_t size) {
    if (!running_) return;
    live_ += static_cast<std::int64_t>(size);
    peak_ = std::max(peak_, live_);
  }
  static void on_free(const volatile void* pointer) {
    if (running_ && pointer) live_ -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
  }
  static void install_hooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    if (!installed) property_failed("the allocation hooks install");
  }

  static inline bool running_ = false;
  static inline std::int64_t live_ = 0;
  static inline std::int64_t peak_ = 0;
};

// Heap bytes a reader may take for each byte of its input (records, nodes and their
// containers), beyond its own limits and a fixed allowance.
inline constexpr std::int64_t kBytesPerInputByte = 1024;
inline constexpr std::int64_t kFixedAllowance = 64 * 1024;

inline std::int64_t input_bound(size_t size) {
  return kFixedAllowance + kBytesPerInputByte * static_cast<std::int64_t>(size);
}

// A record type of a service.
struct RecordType {
  const schema::RecordDesc* desc;
  std::string_view service;
};

inline void append_records(std::vector<RecordType>& types, std::span<const DescriptorOf> records,
                           std::string_view service) {
  for (DescriptorOf descriptor : records) types.push_back({&descriptor(), service});
}

// The record type the first byte of an input selects from `types`; the rest is the payload.
inline const RecordType& select(const std::vector<RecordType>& types, std::string_view& input) {
  const auto selector = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  return types[selector % types.size()];
}

// A new default record of `desc`, destroyed with its owner.
struct RecordDeleter {
  const schema::RecordDesc* desc;
  void operator()(void* record) const { desc->ops->destroy(record); }
};
using RecordPtr = std::unique_ptr<void, RecordDeleter>;

inline RecordPtr new_record(const schema::RecordDesc& desc) { return RecordPtr(desc.ops->create(), RecordDeleter{&desc}); }

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace bcc::fuzz
