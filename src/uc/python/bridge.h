// What every network method of the uc_client_py client classes stands on: the module's
// runtime behind its fork guard, the state a client object holds, the conversion of failures
// into the module's exceptions, and the module's `call` and `accessor`, which the methods
// declared in schema/uc/clients.schema are made of.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pyapi/arguments.h"
#include "pyapi/class_object.h"
#include "pyapi/client_bridge.h"
#include "pyapi/convert.h"
#include "pyapi/errors.h"
#include "pyapi/instance.h"
#include "pyapi/module_runtime.h"
#include "pyapi/record_class.h"
#include "uc/client/client.h"
#include "uc/client/error.h"
#include "uc/client/operations.h"
#include "uc/proto/error.h"

namespace bcc::uc::python {

// What the objects of the client classes hold: the two root clients a `UcClient`, the
// resource clients their name parts and a `UcClient`.
using OneNameResource = ResourceClient<1>;
using TwoNameResource = ResourceClient<2>;
using ThreeNameResource = ResourceClient<3>;

// The module's runtime. The first network call of the process records its id; a call in a
// child forked after it panics before anything is sent, and one that cannot build the
// runtime raises ValueError.
extern pyapi::ModuleRuntime uc_runtime;

// The failures of the module as its exceptions: an API error as the class of its kind with
// its display text; any other error as GenericError with the display text, a blank line,
// "Debug source:" and the indented debug form.
[[noreturn]] void raise_client_error(const uc_client::Error& error);
[[noreturn]] void raise_proto_error(const uc_proto::Error& error);

// Runs `call(runtime)` on the module's runtime with the interpreter lock released and returns
// its value; its `uc_client::Error` is raised as the module's exception.
template <class Call>
auto run_call(Call&& call) {
  return pyapi::run_call(uc_runtime, call, [](const uc_client::Error& error) { raise_client_error(error); });
}

// ---- The module's call -----------------------------------------------------------------

// Sends one request, or gathers every page of a listing.
template <class Request>
auto run_operation(OperationBuilder<Request> builder, runtime::Runtime& runtime) {
  if constexpr (requires { typename Operation<Request>::Element; }) {
    return std::move(builder).into_pages().collect(runtime);
  } else {
    return std::move(builder).send(runtime);
  }
}

// The request fields that a resource client's name parts fill; none for a root client.
inline constexpr std::array<std::size_t, 0> kNoNameFields{};

// Fills the text fields `fields` of `request` from `names`: one field takes the names
// joined with "." (the full name), otherwise each field its name part.
void fill_names(const schema::RecordDesc& descriptor, void* request, std::span<const std::size_t> fields,
                std::span<const std::string> names);

// The client handle of the object `self` (a `State`): a copy that shares the object's immutable
// handle (see rest/client.h), filling the request's name fields from a resource client's names.
// A client object's state is written only when the object is made, so it is read in place, with
// no borrow taken: threads sharing a client write of it only reference counts, the copy's (one
// shared pointer) and those of the transport each request copies (http/config.h).
template <class State>
UcClient handle_for_call(PyObject* self, const schema::RecordDesc& descriptor, void* request,
                         std::span<const std::size_t> name_fields) {
  const State& state = pyapi::fixed_value<State>(self);
  if constexpr (std::is_same_v<State, UcClient>) {
    return state.clone_client();
  } else {
    fill_names(descriptor, request, name_fields, state.names);
    return state.client.clone_client();
  }
}

// Runs the operation of `Request` for the client object `self` and converts its reply.
template <class State, class Request, const auto& kNameFields = kNoNameFields>
pyapi::Ref call(PyObject* self, Request request) {
  UcClient client = handle_for_call<State>(self, Request::descriptor(), &request, kNameFields);
  OperationBuilder<Request> builder{std::move(client), std::move(request)};
  return pyapi::reply_object(
      run_call([&](runtime::Runtime& runtime) { return run_operation(std::move(builder), runtime); }));
}

// ---- Accessors -------------------------------------------------------------------------

// The name parts of a resource reached from a root client: the texts joined with "." and cut
// again at the first dots, the last part keeping any further dots.
template <std::size_t N>
std::array<std::string, N> split_names(std::span<const std::string> texts) {
  std::string joined = texts[0];
  for (std::size_t i = 1; i < texts.size(); ++i) joined.append(".").append(texts[i]);
  std::array<std::string, N> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::size_t dot = joined.find('.', start);
    parts[i] = joined.substr(start, dot - start);
    start = dot + 1;
  }
  parts[N - 1] = joined.substr(start);
  return parts;
}

// A new resource client object of `kResult` for the names given: reached from a root client,
// the names are split as `split_names` does; from a catalog or schema client, its own names
// come first, unchanged. Nothing is sent and nothing checked.
template <class Parent, pyapi::ClassObject& kResult, class Result, class... Texts>
pyapi::Ref accessor(PyObject* self, Texts... given) {
  std::array<std::string, sizeof...(Texts)> texts{std::move(given)...};
  const Parent& parent = pyapi::fixed_value<Parent>(self);
  if constexpr (std::is_same_v<Parent, UcClient>) {
    return pyapi::new_instance(kResult.type_object_or_panic(),
                               Result{split_names<std::tuple_size_v<decltype(Result::names)>>(texts),
                                      parent.clone_client()});
  } else {
    Result made{{}, parent.client.clone_client()};
    std::size_t next = 0;
    for (const std::string& name : parent.names) made.names[next++] = name;
    for (std::string& text : texts) made.names[next++] = std::move(text);
    return pyapi::new_instance(kResult.type_object_or_panic(), std::move(made));
  }
}

}  // namespace bcc::uc::python
