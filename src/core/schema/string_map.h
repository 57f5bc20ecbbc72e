#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/schema/record_memory.h"

namespace bcc::schema {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Storage of map fields: text keys, looked up without building a std::string; the entries
// are record blocks (record_memory.h).
template <class V>
using StringMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>,
                                     RecordAllocator<std::pair<const std::string, V>>>;

}  // namespace bcc::schema
