// A test-only extension module whose classes and functions are built through the
// binding layer, so that the tests can show its class-level behaviour, argument
// binding, borrow rules, panics and once-cells without any client class.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/proto/records.gen.h"
#include "control_plane/python/classes.gen.h"
#include "core/schema/json_reader.h"
#include "core/schema/proto_codec.h"
#include "pyapi/arguments.h"
#include "pyapi/class_object.h"
#include "pyapi/convert.h"
#include "pyapi/detach.h"
#include "pyapi/entries.h"
#include "pyapi/enumeration_class.h"
#include "pyapi/module.h"
#include "pyapi/once_cell.h"
#include "pyapi/record_class.h"
#include "pyapi/value_class.h"
#include "uc/proto/records.gen.h"

namespace {

using namespace bcc::pyapi;

// ----- Probe: a record-like class with a constructor, properties and methods -------

struct ProbeValue {
  std::string name;
  std::optional<std::int64_t> count;
};

extern ClassObject probe_class;

constexpr Parameters<2> kProbeNew{"Probe.__new__()", {"name", "count"}, 0};

Ref probe_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto bound = bind(kProbeNew, args, kwargs);
  ProbeValue value;
  if (is_given(bound[0])) value.name = convert_argument("name", [&] { return extract_text(bound[0]); });
  if (is_given(bound[1])) value.count = convert_argument("count", [&] { return extract_int64(bound[1]); });
  return new_instance(type, std::move(value));
}

std::string probe_debug_text(const ProbeValue& value) { return "Probe(" + value.name + ")"; }

bool probe_equal(const ProbeValue& left, const ProbeValue& right) { return left.name == right.name; }

using ProbeClass = ValueClass<ProbeValue, probe_class>;

constexpr Parameters<1> kCopy{"copy_of()", {"probe"}, 1};

// Copies the value out of a probe and into a new one.
Ref copy_of(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kCopy, arguments);
  std::optional<ProbeValue> value = convert_argument("probe", [&] { return ProbeClass::optional_from_python(bound[0]); });
  return value ? ProbeClass::to_python(std::move(*value)) : Ref::borrow(Py_None);
}

Ref get_name(PyObject* self, void*) {
  return read_value<ProbeValue>(self, [](const ProbeValue& value) { return text_object(value.name); });
}

void set_name(PyObject* self, PyObject* value, void*) {
  std::string name = convert_argument("value", [&] { return extract_text(value); });
  write_value<ProbeValue>(self, [&](ProbeValue& held) { held.name = std::move(name); });
}

Ref get_count(PyObject* self, void*) {
  return read_value<ProbeValue>(self, [](const ProbeValue& value) {
    return value.count ? int_object(*value.count) : Ref::borrow(Py_None);
  });
}

void set_count(PyObject* self, PyObject* value, void*) {
  std::optional<std::int64_t> count;
  if (is_given(value)) count = convert_argument("value", [&] { return extract_int64(value); });
  write_value<ProbeValue>(self, [&](ProbeValue& held) { held.count = count; });
}

constexpr Parameters<3> kTriple{"Probe.triple()", {"first", "second", "third"}, 3};

// Binds three required parameters and hands them back.
Ref probe_triple(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kTriple, arguments);
  return check(PyTuple_Pack(3, bound[0], bound[1], bound[2]));
}

// One positional parameter, then two keyword-only ones: hands back what was bound (None for
// a missing argument).
constexpr Parameters<3> kKeywordOnly{"keyword_only()", {"first", "second", "third"}, 1, 2};
Ref keyword_only(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kKeywordOnly, arguments);
  for (PyObject*& argument : bound) argument = argument == nullptr ? Py_None : argument;
  return check(PyTuple_Pack(3, bound[0], bound[1], bound[2]));
}

constexpr Parameters<1> kHold{"Probe.hold()", {"callback"}, 1};

// Calls back into Python while holding a borrow of the object: the other borrows the
// callback takes show the refusals. Test-only: no real method runs Python code while
// it holds a borrow.
template <bool Exclusive>
Ref probe_hold(PyObject* self, FastcallArguments arguments) {
  auto bound = bind(kHold, arguments);
  Instance<ProbeValue>& held = instance_of<ProbeValue>(self);
  if constexpr (Exclusive) {
    ExclusiveBorrow borrow(held.borrow);
    return check(PyObject_CallNoArgs(bound[0]));
  } else {
    SharedBorrow borrow(held.borrow);
    return check(PyObject_CallNoArgs(bound[0]));
  }
}

Ref probe_name_of(PyObject* self) { return get_name(self, nullptr); }

PyGetSetDef probe_properties[] = {
    property<&get_name, &set_name>("name", "The probe's name."),
    property<&get_count, &set_count>("count"),
    {},
};

PyMethodDef probe_methods[] = {
    fastcall_method<&probe_triple>("triple", "triple($self, first, second, third)\n--\n\n"),
    fastcall_method<&probe_hold<true>>("hold_exclusive", "hold_exclusive($self, callback)\n--\n\n"),
    fastcall_method<&probe_hold<false>>("hold_shared", "hold_shared($self, callback)\n--\n\n"),
    no_arguments_method<&probe_name_of>("name_of", "name_of($self)\n--\n\n"),
    {},
};

const ClassDescription probe_description{
    .qualified_name = "builtins.Probe",
    .doc = "Probe(name=None, count=None)\n--\n\n",
    .layout = instance_layout<ProbeValue>,
    .construct = &construct_entry<&probe_new>,
    .repr = &unary_entry<&ProbeClass::repr<&probe_debug_text>>,
    .compare = &compare_entry<&ProbeClass::compare<&probe_equal>>,
    .properties = probe_properties,
    .methods = probe_methods,
};

ClassObject probe_class{probe_description};

// ----- Shade: an enumeration class, with a gap in its numbers ----------------------

constexpr bcc::schema::EnumValueDesc shade_values[] = {{0, "SHADE_UNSPECIFIED"}, {1, "LIGHT"}, {3, "DARK"}};
constexpr bcc::schema::EnumDesc shade_table{"Shade", "", shade_values};

EnumerationClass shade_class{"builtins.Shade", shade_table};
// Registered nowhere: its first use comes from the tests.
EnumerationClass late_shade_class{"_bcc_pyapi_testing.LateShade", shade_table};

constexpr Parameters<1> kShadeOf{"shade_of()", {"number"}, 1};

Ref shade_of(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kShadeOf, arguments);
  return shade_class.to_python(convert_argument("number", [&] { return extract_int32(bound[0]); }));
}

constexpr Parameters<1> kNumberOf{"number_of()", {"shade"}, 1};

Ref number_of(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kNumberOf, arguments);
  return int_object(convert_argument("shade", [&] { return shade_class.from_python(bound[0]); }));
}

// ----- Unity Catalog records as generated, through the record machinery -----------

namespace uc = bcc::uc;

EnumerationClass catalog_type_class{"builtins.CatalogType", uc::enum_descriptor(uc::CatalogType{})};
EnumerationClass volume_type_class{"builtins.VolumeType", uc::enum_descriptor(uc::VolumeType{})};

#define TEST_RECORD_CLASS(Name)                       \
  extern RecordClass Name##_class;                    \
  RecordClass Name##_class{"builtins." #Name, record_layout<uc::Name>, record_entry_points<Name##_class>};

TEST_RECORD_CLASS(Catalog)
TEST_RECORD_CLASS(Volume)
TEST_RECORD_CLASS(AzureAad)
TEST_RECORD_CLASS(AzureUserDelegationSas)
TEST_RECORD_CLASS(AwsTemporaryCredentials)
TEST_RECORD_CLASS(GcpOauthToken)
TEST_RECORD_CLASS(R2TemporaryCredentials)
TEST_RECORD_CLASS(TemporaryCredential)
TEST_RECORD_CLASS(TableDependency)
TEST_RECORD_CLASS(FunctionDependency)
TEST_RECORD_CLASS(Dependency)
TEST_RECORD_CLASS(DependencyList)

#undef TEST_RECORD_CLASS

// Record classes that leave slots out: objects that print and compare as plain objects, and a
// class Python cannot instantiate.
extern RecordClass AzureStorageKey_class;
RecordClass AzureStorageKey_class{"builtins.AzureStorageKey", record_layout<uc::AzureStorageKey>,
                                  record_entry_points<AzureStorageKey_class, kNoRepr | kNoEquality>};
extern RecordClass AwsIamRoleConfig_class;
RecordClass AwsIamRoleConfig_class{"builtins.AwsIamRoleConfig", record_layout<uc::AwsIamRoleConfig>,
                                   record_entry_points<AwsIamRoleConfig_class, kNoConstructor>};

RecordClass* const record_classes[] = {
    &Catalog_class, &Volume_class, &AzureAad_class, &AzureUserDelegationSas_class, &AwsTemporaryCredentials_class,
    &GcpOauthToken_class, &R2TemporaryCredentials_class, &TemporaryCredential_class, &TableDependency_class,
    &FunctionDependency_class, &Dependency_class, &DependencyList_class, &AzureStorageKey_class,
    &AwsIamRoleConfig_class,
};

// Records holding a number without a name in an enumeration field, as a reply from the
// service can: an optional one (`Catalog.catalog_type`) and a plain one (`Volume.volume_type`).
Ref catalog_with_unnamed_type(PyObject*) {
  uc::Catalog catalog;
  catalog.catalog_type = static_cast<uc::CatalogType>(17);
  return Catalog_class.to_python(std::move(catalog));
}

Ref volume_with_unnamed_type(PyObject*) {
  uc::Volume volume;
  volume.volume_type = static_cast<uc::VolumeType>(42);
  return Volume_class.to_python(std::move(volume));
}

// ----- Control-plane records as the service sends them -----------------------------

namespace cp = bcc::control_plane;

struct ControlPlaneRecord {
  RecordClass& python_class;
  const bcc::schema::RecordDesc& descriptor;
};

const ControlPlaneRecord control_plane_records[] = {
    {cp::python::attempt_class, cp::Attempt::descriptor()},
    {cp::python::call_class, cp::Call::descriptor()},
    {cp::python::run_class, cp::Run::descriptor()},
    {cp::python::workspace_class, cp::Workspace::descriptor()},
    {cp::python::inference_endpoint_class, cp::InferenceEndpoint::descriptor()},
    {cp::python::execution_class, cp::Execution::descriptor()},
    {cp::python::execution_value_class, cp::ExecutionValue::descriptor()},
};

constexpr Parameters<2> kControlPlaneRecord{"control_plane_record()", {"name", "data"}, 2};

// The record named as a reply body (JSON text) or a payload (bytes) gives it, which
// Python cannot build: numbers without a name in enumeration fields, unknown fields. The
// object is of this module's own copy of the class, so compare it with objects that
// come from here too.
Ref control_plane_record(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kControlPlaneRecord, arguments);
  const std::string_view name = text_view(bound[0]);
  for (const ControlPlaneRecord& entry : control_plane_records) {
    if (entry.descriptor.name != name) continue;
    std::unique_ptr<void, void (*)(void*)> record(entry.descriptor.ops->create(), entry.descriptor.ops->destroy);
    if (PyUnicode_Check(bound[1])) {
      bcc::json::Reader reader(text_view(bound[1]));
      if (!bcc::schema::read_record(reader, entry.descriptor, record.get(), bcc::schema::KeyRule::kFieldOrJsonName) ||
          !reader.finish_body()) {
        raise(PyExc_ValueError, reader.take_error().display_text().c_str());
      }
    } else {
      const std::string payload = extract_bytes(bound[1]);
      if (bcc::schema::merge_payload(entry.descriptor, record.get(), payload)) raise(PyExc_ValueError, "bad payload");
    }
    return entry.python_class.to_python(record.get());
  }
  raise(PyExc_ValueError, "unknown record");
}

// ----- Broken: a class whose class attribute cannot be made ------------------------

Ref broken_value(const void*) { raise(PyExc_ValueError, "no value for this attribute"); }

const ClassAttribute broken_attributes[] = {{"bad", &broken_value}};
const ClassDescription broken_description{
    .qualified_name = "builtins.Broken",
    .layout = instance_layout<int>,
    .attributes = broken_attributes,
};
ClassObject broken_class{broken_description};

// ----- Module functions -----------------------------------------------------------

constexpr Parameters<1> kOneClass{"class_object()", {"name"}, 1};

ClassObject& class_named(PyObject* name) {
  const std::string_view text = text_view(name);
  if (text == "LateShade") return late_shade_class.class_object();
  if (text == "Broken") return broken_class;
  raise(PyExc_ValueError, "unknown class");
}

// The class object, as registration gets it (errors are raised).
Ref class_object(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kOneClass, arguments);
  return Ref::borrow(reinterpret_cast<PyObject*>(class_named(bound[0]).type_object()));
}

constexpr Parameters<2> kIsInstance{"is_instance()", {"name", "object"}, 2};

// An instance check, for which a class that cannot be made is fatal.
Ref is_instance(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kIsInstance, arguments);
  return bool_object(class_named(bound[0]).is_instance(bound[1]));
}

constexpr Parameters<1> kAddProbe{"add_probe()", {"module"}, 1};

Ref add_probe(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kAddProbe, arguments);
  probe_class.add_to_module(bound[0]);
  return Ref::borrow(Py_None);
}

constexpr Parameters<7> kConvert{"convert()", {"text", "int64", "int32", "flag", "texts", "mapping", "data"}, 0};

// Converts each given argument by its kind and returns the plain values as a tuple,
// None for an argument not given.
Ref convert(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kConvert, arguments);
  Ref results = check(PyTuple_New(7));
  auto put = [&](std::size_t index, auto&& make) {
    PyObject* result = is_given(bound[index]) ? convert_argument(kConvert.names[index], make).release() : Py_NewRef(Py_None);
    PyTuple_SET_ITEM(results.get(), static_cast<Py_ssize_t>(index), result);
  };
  put(0, [&] { return text_object(extract_text(bound[0])); });
  put(1, [&] { return int_object(extract_int64(bound[1])); });
  put(2, [&] { return int_object(extract_int32(bound[2])); });
  put(3, [&] { return bool_object(extract_bool(bound[3])); });
  put(4, [&] {
    std::vector<std::string> texts = extract_list(bound[4], [](PyObject* item) { return extract_text(item); });
    Ref list = check(PyList_New(0));
    for (const std::string& text : texts) check(PyList_Append(list.get(), text_object(text).get()));
    return list;
  });
  put(5, [&] {
    Ref pairs = check(PyList_New(0));
    for_each_dict_entry(bound[5], [&](PyObject* key, PyObject* value) {
      Ref pair = check(Py_BuildValue("(NN)", text_object(extract_text(key)).release(),
                                     text_object(extract_text(value)).release()));
      check(PyList_Append(pairs.get(), pair.get()));
    });
    return pairs;
  });
  put(6, [&] { return bytes_object(extract_bytes(bound[6])); });
  return results;
}

constexpr Parameters<1> kPanic{"panic()", {"message"}, 1};

Ref panic(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kPanic, arguments);
  if (bound[0] == Py_None) throw 42;  // not a std::exception: the generic message
  throw Panic(extract_text(bound[0]));
}

// Reports whether the interpreter lock was held while native work ran detached.
Ref lock_held_while_detached(PyObject*) {
  return bool_object(run_detached([] { return PyGILState_Check() != 0; }));
}

std::mutex gate_lock;
std::condition_variable gate_changed;
bool gate_open = false;

// Blocks detached until another Python thread opens the gate; that thread can only
// run if the lock was released.
Ref wait_for_gate(PyObject*) {
  run_detached([] {
    std::unique_lock lock(gate_lock);
    gate_changed.wait(lock, [] { return gate_open; });
    gate_open = false;
  });
  return Ref::borrow(Py_None);
}

Ref open_gate(PyObject*) {
  {
    std::lock_guard lock(gate_lock);
    gate_open = true;
  }
  gate_changed.notify_all();
  return Ref::borrow(Py_None);
}

constexpr Parameters<1> kSharedValue{"shared_value()", {"initialiser"}, 1};
OnceCell<PyObject*> shared_cell;

// The value of a process-wide once-cell, made by calling `initialiser` when empty.
Ref shared_value(PyObject*, FastcallArguments arguments) {
  auto bound = bind(kSharedValue, arguments);
  return Ref::borrow(shared_cell.get_or_init([&] { return check(PyObject_CallNoArgs(bound[0])).release(); }));
}

PyMethodDef functions[] = {
    fastcall_method<&class_object>("class_object", nullptr),
    fastcall_method<&is_instance>("is_instance", nullptr),
    fastcall_method<&add_probe>("add_probe", nullptr),
    fastcall_method<&convert>("convert", nullptr),
    fastcall_method<&panic>("panic", nullptr),
    fastcall_method<&copy_of>("copy_of", nullptr),
    fastcall_method<&shade_of>("shade_of", nullptr),
    fastcall_method<&number_of>("number_of", nullptr),
    no_arguments_method<&catalog_with_unnamed_type>("catalog_with_unnamed_type", nullptr),
    fastcall_method<&control_plane_record>("control_plane_record", nullptr),
    no_arguments_method<&volume_with_unnamed_type>("volume_with_unnamed_type", nullptr),
    no_arguments_method<&lock_held_while_detached>("lock_held_while_detached", nullptr),
    no_arguments_method<&wait_for_gate>("wait_for_gate", nullptr),
    no_arguments_method<&open_gate>("open_gate", nullptr),
    fastcall_method<&shared_value>("shared_value", nullptr),
    fastcall_method<&keyword_only>("keyword_only", nullptr),
    {},
};

void fill_module(PyObject* module) {
  probe_class.add_to_module(module);
  shade_class.add_to_module(module);
  catalog_type_class.add_to_module(module);
  volume_type_class.add_to_module(module);
  for (RecordClass* record_class : record_classes) record_class->add_to_module(module);
  for (PyMethodDef* function = functions; function->ml_name != nullptr; ++function) add_function(module, *function);
}

int exec_module(PyObject* module) { return run_exec_step(module, &fill_module); }

ModuleSlots slots = module_slots(&exec_module);
PyModuleDef definition = module_definition("_bcc_pyapi_testing", "Binding layer test module.", slots.data());

}  // namespace

PyMODINIT_FUNC PyInit__bcc_pyapi_testing() { return PyModuleDef_Init(&definition); }
