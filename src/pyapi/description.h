// The exported API description: one read-only record per module, class, function and
// attribute, for tools that read the library's type information from the file. A record is
// the data object `BCC_API_DESCRIPTION_<identifier>`: the length of a JSON text as a 32-bit
// little-endian number, then the UTF-8 text. The texts are rendered at compile time by the
// functions below and placed by the macros at the end; README.md gives the JSON shape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/writer.h"
#include "core/schema/descriptor.h"

namespace bcc::pyapi::description {

enum class ParameterKind { kPositionalOnly, kPositionalOrKeyword, kKeywordOnly, kVarPositional, kVarKeyword };

// A parameter; its annotation and default are Python expression texts, none when empty.
struct Parameter {
  std::string_view name;
  std::string_view annotation = {};
  std::string_view default_value = {};
  ParameterKind kind = ParameterKind::kPositionalOrKeyword;
};

inline constexpr Parameter kSelf{.name = "self", .kind = ParameterKind::kPositionalOnly};
inline constexpr Parameter kCls{.name = "cls", .kind = ParameterKind::kPositionalOnly};
inline constexpr Parameter kSelfFirst[] = {kSelf};
inline constexpr Parameter kClsFirst[] = {kCls};

// A function of a module (no class name) or of a class.
struct Function {
  std::string_view module;
  std::string_view class_name;
  std::string_view name;
  std::span<const std::string_view> decorators;
  std::span<const Parameter> parameters;
  std::string_view returns;
};

// A field of a record class as its constructor and property show it; `type_name` is the
// class of an enumeration or record field.
struct RecordField {
  std::string_view name;
  schema::FieldKind kind;
  schema::Cardinality cardinality;
  std::string_view type_name = {};
};

// A parameter declared in the schema: the kind of its value, given as a record field's, its
// default ("None", "False", or none for a required parameter), how it is passed, and an
// annotation that replaces the one its kind gives.
struct DeclaredParameter {
  RecordField value;
  std::string_view default_value = {};
  ParameterKind kind = ParameterKind::kPositionalOrKeyword;
  std::string_view annotation = {};
};

namespace detail {

using schema::Cardinality;
using schema::FieldKind;

constexpr std::string_view kind_name(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::kPositionalOnly: return "positional_only";
    case ParameterKind::kPositionalOrKeyword: return "positional_or_keyword";
    case ParameterKind::kKeywordOnly: return "keyword_only";
    case ParameterKind::kVarPositional: return "var_positional";
    case ParameterKind::kVarKeyword: return "var_keyword";
  }
  return {};
}

constexpr void append_names(std::string& out, std::span<const std::string_view> names) {
  json::ArrayWriter array(out);
  for (std::string_view name : names) json::append_string(array.element(), name);
  array.close();
}

constexpr void append_parameter(std::string& out, const Parameter& parameter) {
  json::ObjectWriter object(out);
  json::append_string(object.key("name"), parameter.name);
  json::append_string(object.key("kind"), kind_name(parameter.kind));
  if (!parameter.annotation.empty()) json::append_string(object.key("annotation"), parameter.annotation);
  if (!parameter.default_value.empty()) json::append_string(object.key("default"), parameter.default_value);
  object.close();
}

// `first` followed by `rest`.
constexpr std::vector<Parameter> parameters_after(const Parameter& first, std::initializer_list<Parameter> rest) {
  std::vector<Parameter> all{first};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// Field annotations. A field that may be absent (optional, or a member of a oneof group)
// reads and takes None as well; a constructor parameter always takes None.
constexpr bool may_be_absent(const RecordField& field) {
  return field.cardinality == Cardinality::kOptional || field.cardinality == Cardinality::kOneofMember;
}

constexpr std::string value_type(const RecordField& field) {
  switch (field.kind) {
    case FieldKind::kString: return "str";
    case FieldKind::kBytes: return "bytes";
    case FieldKind::kBool: return "bool";
    case FieldKind::kInt32:
    case FieldKind::kInt64:
    case FieldKind::kUint32:
    case FieldKind::kUint64: return "int";
    case FieldKind::kDouble: return "float";
    case FieldKind::kEnum:
    case FieldKind::kRecord: return std::string(field.type_name);
  }
  return {};
}

// `type`, widened by None when `absent`.
constexpr std::string or_none(std::string_view type, bool absent) {
  std::string out(type);
  if (absent) out += " | None";
  return out;
}

// `outer[inner]`.
constexpr std::string generic(std::string_view outer, std::string_view inner) {
  std::string out(outer);
  out += '[';
  out += inner;
  out += ']';
  return out;
}

// What a getter returns.
constexpr std::string read_type(const RecordField& field) {
  const std::string value = value_type(field);
  switch (field.cardinality) {
    case Cardinality::kRepeated: return generic("list", value);
    case Cardinality::kMap: return generic("dict", "str, " + value);
    default: return or_none(value, may_be_absent(field));
  }
}

// What a setter takes: any sequence for a list, and for bytes any sequence of integers.
constexpr std::string written_type(const RecordField& field) {
  const std::string value = value_type(field);
  switch (field.cardinality) {
    case Cardinality::kRepeated: return generic("collections.abc.Sequence", value);
    case Cardinality::kMap: return generic("dict", "str, " + value);
    default: {
      const std::string_view single =
          field.kind == FieldKind::kBytes ? std::string_view("collections.abc.Sequence[int]") : std::string_view(value);
      return or_none(single, may_be_absent(field));
    }
  }
}

}  // namespace detail

// ---- Records --------------------------------------------------------------------------

constexpr std::string module_record(std::string_view name, std::initializer_list<std::string_view> members) {
  std::string out;
  json::ObjectWriter record(out);
  json::append_string(record.key("kind"), "module");
  json::append_string(record.key("name"), name);
  detail::append_names(record.key("members"), members);
  record.close();
  return out;
}

constexpr std::string class_record(std::string_view module, std::string_view name,
                                   std::initializer_list<std::string_view> bases,
                                   std::initializer_list<std::string_view> decorators) {
  std::string out;
  json::ObjectWriter record(out);
  json::append_string(record.key("kind"), "class");
  json::append_string(record.key("module"), module);
  json::append_string(record.key("name"), name);
  detail::append_names(record.key("bases"), bases);
  detail::append_names(record.key("decorators"), decorators);
  record.close();
  return out;
}

constexpr std::string function_record(const Function& function) {
  std::string out;
  json::ObjectWriter record(out);
  json::append_string(record.key("kind"), "function");
  json::append_string(record.key("module"), function.module);
  if (!function.class_name.empty()) json::append_string(record.key("class"), function.class_name);
  json::append_string(record.key("name"), function.name);
  detail::append_names(record.key("decorators"), function.decorators);
  json::ArrayWriter parameters(record.key("parameters"));
  for (const Parameter& parameter : function.parameters) detail::append_parameter(parameters.element(), parameter);
  parameters.close();
  json::append_string(record.key("returns"), function.returns);
  record.close();
  return out;
}

// A class attribute; a module attribute when `class_name` is empty.
constexpr std::string class_attribute_record(std::string_view module, std::string_view class_name,
                                             std::string_view name, std::string_view annotation) {
  std::string out;
  json::ObjectWriter record(out);
  json::append_string(record.key("kind"), "attribute");
  json::append_string(record.key("module"), module);
  if (!class_name.empty()) json::append_string(record.key("class"), class_name);
  json::append_string(record.key("name"), name);
  json::append_string(record.key("annotation"), annotation);
  record.close();
  return out;
}

constexpr std::string attribute_record(std::string_view module, std::string_view name, std::string_view annotation) {
  return class_attribute_record(module, {}, name, annotation);
}

// A final class: no base but object, decorated `typing.final`.
constexpr std::string final_class_record(std::string_view module, std::string_view name) {
  return class_record(module, name, {}, {"typing.final"});
}

// `__new__(cls, /, parameters...)`, returning the class.
constexpr std::string constructor_record(std::string_view module, std::string_view class_name,
                                         std::initializer_list<Parameter> parameters) {
  const std::vector<Parameter> all = detail::parameters_after(kCls, parameters);
  return function_record({module, class_name, "__new__", {}, all, class_name});
}

// A method taking `self` positionally, then `parameters`.
constexpr std::string method_record(std::string_view module, std::string_view class_name, std::string_view name,
                                    std::string_view returns, std::initializer_list<Parameter> parameters) {
  const std::vector<Parameter> all = detail::parameters_after(kSelf, parameters);
  return function_record({module, class_name, name, {}, all, returns});
}

// ---- The members of a record class ----------------------------------------------------

// A method (`leading` is `kSelfFirst`), constructor (`kClsFirst`) or module function (no
// class, nothing leading) declared in the schema. Each parameter is annotated with what the
// setter of a field of its kind takes, widened by None when it defaults to None, unless it
// gives its own annotation.
constexpr std::string declared_function_record(std::string_view module, std::string_view class_name,
                                               std::string_view name, std::span<const Parameter> leading,
                                               std::string_view returns,
                                               std::span<const DeclaredParameter> declared) {
  std::vector<std::string> annotations;
  for (const DeclaredParameter& parameter : declared) {
    const bool widened = parameter.default_value == "None" && !detail::may_be_absent(parameter.value);
    if (parameter.annotation.empty()) {
      annotations.push_back(detail::or_none(detail::written_type(parameter.value), widened));
    } else {
      annotations.emplace_back(parameter.annotation);
    }
  }
  std::vector<Parameter> parameters(leading.begin(), leading.end());
  for (std::size_t i = 0; i < declared.size(); ++i) {
    parameters.push_back({declared[i].value.name, annotations[i], declared[i].default_value, declared[i].kind});
  }
  return function_record({module, class_name, name, {}, parameters, returns});
}

// `__new__` with one parameter per field, each taking None and defaulting to it.
constexpr std::string record_constructor_record(std::string_view module, std::string_view class_name,
                                                std::span<const RecordField> fields) {
  std::vector<DeclaredParameter> parameters;
  for (const RecordField& field : fields) parameters.push_back({field, "None"});
  return declared_function_record(module, class_name, "__new__", kClsFirst, class_name, parameters);
}

constexpr std::string getter_record(std::string_view module, std::string_view class_name, const RecordField& field) {
  constexpr std::string_view kDecorators[] = {"property"};
  const std::string type = detail::read_type(field);
  const Parameter parameters[] = {kSelf};
  return function_record({module, class_name, field.name, kDecorators, parameters, type});
}

constexpr std::string setter_record(std::string_view module, std::string_view class_name, const RecordField& field) {
  const std::string decorator = std::string(field.name) + ".setter";
  const std::string_view decorators[] = {decorator};
  const std::string type = detail::written_type(field);
  const Parameter parameters[] = {kSelf, {"value", type}};
  return function_record({module, class_name, field.name, decorators, parameters, "None"});
}

constexpr std::string repr_record(std::string_view module, std::string_view class_name) {
  return method_record(module, class_name, "__repr__", "str", {});
}

// `__eq__`, or another comparison, taking one positional-only operand of any type.
constexpr std::string comparison_record(std::string_view module, std::string_view class_name, std::string_view name,
                                        std::string_view operand) {
  return method_record(module, class_name, name, "bool",
                       {{.name = operand, .annotation = "object", .kind = ParameterKind::kPositionalOnly}});
}

constexpr std::string eq_record(std::string_view module, std::string_view class_name) {
  return comparison_record(module, class_name, "__eq__", "other");
}

// ---- The members of an enumeration class ----------------------------------------------

// A value: a class attribute annotated `typing.Final` of the class.
constexpr std::string enumeration_value_record(std::string_view module, std::string_view class_name,
                                               std::string_view value) {
  return class_attribute_record(module, class_name, value, detail::generic("typing.Final", class_name));
}

// ---- Placing records ------------------------------------------------------------------

// The bytes of a record: the length of the text `render()` gives, little-endian, then the text.
template <class Render>
consteval auto encode(Render render) {
  constexpr std::size_t size = render().size();
  static_assert(size <= UINT32_MAX);
  const std::string text = render();
  std::array<unsigned char, 4 + size> bytes{};
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(size >> (8 * i));
  for (std::size_t i = 0; i < size; ++i) bytes[4 + i] = static_cast<unsigned char>(text[i]);
  return bytes;
}

}  // namespace bcc::pyapi::description

// Defines the record `BCC_API_DESCRIPTION_<identifier>` whose text the expression after the
// identifier gives. The object is read-only, exported whatever the build's default visibility,
// and kept; use the macros at namespace scope, outside unnamed namespaces (whose names the
// library does not export). An identifier is the record's path joined by "_": module, class,
// member, and "getter" or "setter" for a property; special methods go without their
// underscores. Two records with one identifier fail the build.
#define BCC_API_DESCRIPTION(identifier, ...)                                                         \
  extern "C" [[gnu::visibility("default"), gnu::used]] constexpr auto BCC_API_DESCRIPTION_##identifier = \
      ::bcc::pyapi::description::encode([] { return __VA_ARGS__; })

// The module record, listing its members (strings) in registration order.
#define BCC_DESCRIBE_MODULE(module, ...) \
  BCC_API_DESCRIPTION(module, ::bcc::pyapi::description::module_record(#module, {__VA_ARGS__}))

// A module attribute that is neither a class nor a function, with its annotation.
#define BCC_DESCRIBE_ATTRIBUTE(module, name, annotation) \
  BCC_API_DESCRIPTION(module##_##name, ::bcc::pyapi::description::attribute_record(#module, #name, annotation))

#define BCC_DESCRIBE_FINAL_CLASS(module, class_name) \
  BCC_API_DESCRIPTION(module##_##class_name, ::bcc::pyapi::description::final_class_record(#module, #class_name))

// An exception class derived from `base` (a class expression text).
#define BCC_DESCRIBE_EXCEPTION_CLASS(module, class_name, base) \
  BCC_API_DESCRIPTION(module##_##class_name,                   \
                      ::bcc::pyapi::description::class_record(#module, #class_name, {base}, {}))

// `__new__`; the parameters after `cls` follow as `Parameter` initializers.
#define BCC_DESCRIBE_CONSTRUCTOR(module, class_name, ...) \
  BCC_API_DESCRIPTION(module##_##class_name##_new,        \
                      ::bcc::pyapi::description::constructor_record(#module, #class_name, {__VA_ARGS__}))

// A method returning `returns`; the parameters after `self` follow as `Parameter` initializers.
#define BCC_DESCRIBE_METHOD(module, class_name, method, returns, ...)                                   \
  BCC_API_DESCRIPTION(module##_##class_name##_##method,                                                \
                      ::bcc::pyapi::description::method_record(#module, #class_name, #method, returns, \
                                                               {__VA_ARGS__}))

// The members of a record class besides its properties: `__new__` over `fields` (a constant
// array of `RecordField`), `__repr__` and `__eq__`, each where the class has it.
#define BCC_DESCRIBE_RECORD_CONSTRUCTOR(module, class_name, fields) \
  BCC_API_DESCRIPTION(module##_##class_name##_new,                  \
                      ::bcc::pyapi::description::record_constructor_record(#module, #class_name, fields))
#define BCC_DESCRIBE_REPR(module, class_name) \
  BCC_API_DESCRIPTION(module##_##class_name##_repr, ::bcc::pyapi::description::repr_record(#module, #class_name))
#define BCC_DESCRIBE_EQ(module, class_name) \
  BCC_API_DESCRIPTION(module##_##class_name##_eq, ::bcc::pyapi::description::eq_record(#module, #class_name))

// The constructor and a method of a class declared in the schema, and a declared module
// function; `parameters` is a constant array of `DeclaredParameter` (or `{}`).
#define BCC_DESCRIBE_DECLARED_CONSTRUCTOR(module, class_name, parameters)                                    \
  BCC_API_DESCRIPTION(module##_##class_name##_new,                                                         \
                      ::bcc::pyapi::description::declared_function_record(                                 \
                          #module, #class_name, "__new__", ::bcc::pyapi::description::kClsFirst, #class_name, \
                          parameters))
#define BCC_DESCRIBE_DECLARED_METHOD(module, class_name, method, returns, parameters)                        \
  BCC_API_DESCRIPTION(module##_##class_name##_##method,                                                    \
                      ::bcc::pyapi::description::declared_function_record(                                 \
                          #module, #class_name, #method, ::bcc::pyapi::description::kSelfFirst, returns,    \
                          parameters))
#define BCC_DESCRIBE_DECLARED_FUNCTION(module, function, returns, parameters)                              \
  BCC_API_DESCRIPTION(module##_##function, ::bcc::pyapi::description::declared_function_record(           \
                                               #module, {}, #function, {}, returns, parameters))

// An enumeration class: the final class, `__int__`, `__repr__`, `__eq__` and `__ne__`. Its
// values follow, one `BCC_DESCRIBE_ENUMERATION_VALUE` each.
#define BCC_DESCRIBE_ENUMERATION_CLASS(module, class_name)                                                       \
  BCC_DESCRIBE_FINAL_CLASS(module, class_name);                                                                  \
  BCC_API_DESCRIPTION(module##_##class_name##_int,                                                               \
                      ::bcc::pyapi::description::method_record(#module, #class_name, "__int__", "int", {}));     \
  BCC_DESCRIBE_REPR(module, class_name);                                                                         \
  BCC_API_DESCRIPTION(module##_##class_name##_eq,                                                                \
                      ::bcc::pyapi::description::comparison_record(#module, #class_name, "__eq__", "value"));    \
  BCC_API_DESCRIPTION(module##_##class_name##_ne,                                                                \
                      ::bcc::pyapi::description::comparison_record(#module, #class_name, "__ne__", "value"))

#define BCC_DESCRIBE_ENUMERATION_VALUE(module, class_name, value) \
  BCC_API_DESCRIPTION(module##_##class_name##_##value,           \
                      ::bcc::pyapi::description::enumeration_value_record(#module, #class_name, #value))

// The getter of a read-only property of the kind of `field` (a `RecordField` named `name`).
#define BCC_DESCRIBE_GETTER(module, class_name, name, field)                                          \
  BCC_API_DESCRIPTION(module##_##class_name##_##name##_getter,                                       \
                      ::bcc::pyapi::description::getter_record(#module, #class_name, field))

// The getter and setter of the property of `field` (a `RecordField` named `name`).
#define BCC_DESCRIBE_RECORD_FIELD(module, class_name, name, field)                                    \
  BCC_API_DESCRIPTION(module##_##class_name##_##name##_getter,                                       \
                      ::bcc::pyapi::description::getter_record(#module, #class_name, field));         \
  BCC_API_DESCRIPTION(module##_##class_name##_##name##_setter,                                       \
                      ::bcc::pyapi::description::setter_record(#module, #class_name, field))
