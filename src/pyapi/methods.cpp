/*
 * Fills request records from bound arguments, and converts bytes arguments for hand-written
 * bodies.
 */
#include "pyapi/methods.h"

#include <string>

#include "core/schema/access.h"
#include "pyapi/record_class.h"

namespace bcc::pyapi {

void fill_request(const schema::RecordDesc& descriptor, void* record, const ParameterTable& parameters,
                  std::span<const RequestFill> fills, std::span<PyObject* const> bound) {
  for (std::size_t i = 0; i < fills.size(); ++i) {
    PyObject* argument = bound[i];
    const RequestFill& fill = fills[i];
    // With `none_is_absent`, both a missing argument and None skip the parameter. Otherwise only a
    // missing (null) argument does.
    if (fill.none_is_absent ? !is_given(argument) : argument == nullptr) continue;
    convert_argument(parameters.names[i], [&] {
      if (fill.field == RequestFill::kWholeRecord) {
        RecordClass::of(descriptor).copy_from_python(argument, record);
      } else {
        store_field(descriptor, descriptor.fields[fill.field], record, argument);
      }
    });
    // The prefix is added after conversion. With prefix "x/", "abc" becomes "x/abc", while "x/abc"
    // stays as it is.
    if (!fill.prefix.empty()) {
      std::string& text = schema::storage<std::string>(record, descriptor.fields[fill.field]);
      if (!text.starts_with(fill.prefix)) text.insert(0, fill.prefix);
    }
  }
}

BytesKind::Value BytesKind::convert(PyObject* argument) {
  // A bytes object, or a subclass of bytes, is viewed in place; any other data is copied into a
  // string.
  if (PyBytes_Check(argument)) return Value(argument);
  return Value(extract_bytes(argument));
}

BytesKind::Value::operator std::string_view() const {
  if (bytes_ == nullptr) return copied_;
  return {PyBytes_AS_STRING(bytes_), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes_))};
}

}  // namespace bcc::pyapi
