// A value or an error: what every fallible operation of the transport returns.
#pragma once

#include <utility>
#include <variant>

namespace bcc::http {

template <class T, class E>
class Result {
 public:
  // Implicit from either alternative, so a function can return a value or an error directly; the
  // index picks the slot by position, not by type.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the alternative not held throws std::bad_variant_access; the && overloads move it out.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

}  // namespace bcc::http
