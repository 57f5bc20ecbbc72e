/*
 * Lookups and size rules over the descriptor tables. An element charge of zero falls back to the
 * real storage size. Fields are found by a linear scan of names, and enumeration values either by
 * binary search on number or by a linear scan on name.
 */
#include "core/schema/descriptor.h"

#include <algorithm>
#include <string>

namespace bcc::schema {

size_t RecordDesc::element_size() const { return element_charge != 0 ? element_charge : ops->size; }

size_t FieldDesc::text_element_size() const { return element_charge != 0 ? element_charge : sizeof(std::string); }

const FieldDesc* RecordDesc::find_field(std::string_view field_name) const {
  for (const FieldDesc& field : fields) {
    if (field.name == field_name) return &field;
  }
  return nullptr;
}

const EnumValueDesc* EnumDesc::find(int32_t number) const {
  // The binary search relies on values being sorted by ascending number. A number between two
  // named ones lands on the larger one and fails the equality test below.
  auto it = std::lower_bound(values.begin(), values.end(), number,
                             [](const EnumValueDesc& value, int32_t n) { return value.number < n; });
  if (it == values.end() || it->number != number) return nullptr;
  return &*it;
}

const EnumValueDesc* EnumDesc::find(std::string_view name) const {
  for (const EnumValueDesc& value : values) {
    if (value.name.size() == name.size() && value.name == name) return &value;
  }
  return nullptr;
}

}  // namespace bcc::schema
