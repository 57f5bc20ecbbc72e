#pragma once

// JSON reading of enumerations by name or number, from their descriptors.

#include <cstdint>
#include <optional>

#include "core/json/reader.h"
#include "core/schema/descriptor.h"

namespace bcc::schema {

// An enumeration: a value name (exact), any 32-bit integer (named or not); null gives 0.
bool read_enum(json::Reader& reader, const EnumDesc& enumeration, std::int32_t& number);
// An optional enumeration, read through a buffered value: null gives unset. Failures in
// interpreting the value carry no position until the record reader gives up its object.
bool read_optional_enum(json::Reader& reader, const EnumDesc& enumeration, std::optional<std::int32_t>& number);

// Typed forms for generated enumerations.

// A plain enumeration field: null gives the value numbered 0.
template <class E>
bool read_enum_json(json::Reader& reader, E& value) {
  int32_t number = 0;
  if (!read_enum(reader, enum_descriptor(E{}), number)) return false;
  value = static_cast<E>(number);
  return true;
}

// An optional enumeration field: null gives unset.
template <class E>
bool read_enum_json(json::Reader& reader, std::optional<E>& value) {
  std::optional<int32_t> number;
  if (!read_optional_enum(reader, enum_descriptor(E{}), number)) return false;
  value = number ? std::optional<E>(static_cast<E>(*number)) : std::nullopt;
  return true;
}

}  // namespace bcc::schema
