#pragma once

// JSON reading of generated enumerations by name or number, typed over the generic readers.

#include <cstdint>
#include <optional>

#include "core/json/fields.h"
#include "core/json/reader.h"

namespace bcc::schema {

// A plain enumeration field: null gives the value numbered 0.
template <class E>
bool read_enum_json(json::Reader& reader, E& value) {
  int32_t number = 0;
  if (!json::read_enum(reader, enum_descriptor(E{}), number)) return false;
  value = static_cast<E>(number);
  return true;
}

// An optional enumeration field: null gives unset.
template <class E>
bool read_enum_json(json::Reader& reader, std::optional<E>& value) {
  std::optional<int32_t> number;
  if (!json::read_optional_enum(reader, enum_descriptor(E{}), number)) return false;
  value = number ? std::optional<E>(static_cast<E>(*number)) : std::nullopt;
  return true;
}

}  // namespace bcc::schema
