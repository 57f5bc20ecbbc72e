// The Python classes of the protocol-buffer well-known types that control-plane records
// hold: `Timestamp` (seconds and nanos, both read-write) and `JsonValue` (one JSON value,
// built from JSON text and written back as JSON text). Neither defines equality or repr:
// their objects compare and hash by identity.
#pragma once

#include "pyapi/class_object.h"

namespace bcc::control_plane::python {

extern pyapi::ClassObject timestamp_class;
extern pyapi::ClassObject json_value_class;

}  // namespace bcc::control_plane::python
