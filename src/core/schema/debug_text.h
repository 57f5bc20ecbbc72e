#pragma once

#include <string>

#include "core/debug/debug_text.h"
#include "core/schema/descriptor.h"

namespace bcc::schema {

// Writes the debug text of a record: `Name { field: value, ... }` with the fields in
// declaration order, a oneof group as one field in place of its members, secret fields
// as [REDACTED] and the unknown-field list left out. Nested records print the same way.
void write_debug(debug::Writer& out, const RecordDesc& desc, const void* record);

// Writes the member form of a oneof group, `Alternative(value)`, for its set member;
// nothing when no member is set.
void write_oneof_debug(debug::Writer& out, const RecordDesc& desc, const void* record, const OneofDesc& group);

// The debug text of a generated record.
template <class R>
std::string debug_string(const R& record, bool alternate = false) {
  return debug::to_debug_string([&](debug::Writer& out) { write_debug(out, R::descriptor(), &record); },
                                alternate);
}

}  // namespace bcc::schema
