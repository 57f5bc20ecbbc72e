#pragma once

#include "core/schema/descriptor.h"

namespace bcc::schema {

// Value equality of two records of the type `desc` describes: every declared field by
// the rule of its kind and the unknown-field lists. An unset nested record equals one
// set to the default record; oneof groups compare strictly (same member, equal values);
// maps compare as sets of entries; lists element by element in order.
bool equal(const RecordDesc& desc, const void* a, const void* b);

}  // namespace bcc::schema
