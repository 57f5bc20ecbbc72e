// A value or the error that stopped it from being made: the result type of every fallible
// operation below the Python layer.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace bcc {

// A separate wrapper type lets Expected tell a failure from a value even when T and E are the same
// type.
template <class E>
struct Unexpected {
  E error;
};

// The error type is decayed, so unexpected("bad") makes an Unexpected<const char*>, which converts
// into any Expected whose E can be built from it, such as std::string.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

// Holds exactly one of a value (index 0) or an error (index 1); [[nodiscard]] makes an ignored
// result draw a compiler warning.
template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Expected(Unexpected<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the alternative not held throws std::bad_variant_access from std::get, so test
  // has_value first; the rvalue overloads move the contents out.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

}  // namespace bcc
