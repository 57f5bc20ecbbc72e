#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/schema/descriptor.h"

namespace bcc::schema {

// Calls `f(std::type_identity<V>{})` with the C++ type V that holds one value of a
// text, bytes or scalar kind. Enumerations and records have no such type here: callers
// handle kEnum and kRecord themselves.
template <class F>
decltype(auto) with_value_type(FieldKind kind, F&& f) {
  switch (kind) {
    case FieldKind::kBool:
      return f(std::type_identity<bool>{});
    case FieldKind::kInt32:
      return f(std::type_identity<int32_t>{});
    case FieldKind::kInt64:
      return f(std::type_identity<int64_t>{});
    case FieldKind::kUint32:
      return f(std::type_identity<uint32_t>{});
    case FieldKind::kUint64:
      return f(std::type_identity<uint64_t>{});
    case FieldKind::kDouble:
      return f(std::type_identity<double>{});
    default:
      return f(std::type_identity<std::string>{});
  }
}

}  // namespace bcc::schema
