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
    if (fill.none_is_absent ? !is_given(argument) : argument == nullptr) continue;
    convert_argument(parameters.names[i], [&] {
      if (fill.field == RequestFill::kWholeRecord) {
        RecordClass::of(descriptor).copy_from_python(argument, record);
      } else {
        store_field(descriptor, descriptor.fields[fill.field], record, argument);
      }
    });
    if (!fill.prefix.empty()) {
      std::string& text = schema::storage<std::string>(record, descriptor.fields[fill.field]);
      if (!text.starts_with(fill.prefix)) text.insert(0, fill.prefix);
    }
  }
}

void store_argument(const schema::RecordDesc& descriptor, void* record, std::string_view field,
                    const char* parameter, PyObject* value) {
  const schema::FieldDesc& target = *descriptor.find_field(field);
  convert_argument(parameter, [&] { store_field(descriptor, target, record, value); });
}

}  // namespace bcc::pyapi
