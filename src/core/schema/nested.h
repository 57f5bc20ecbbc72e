#pragma once

#include <utility>

#include "core/schema/record_memory.h"

namespace bcc::schema {

class NestedAccess;

// Type-independent part of a nested record field: the owned record, or null when the
// field is unset. Generic code reaches it through NestedAccess with the record's
// operations table; typed code uses Nested<T>.
class NestedBase {
 protected:
  NestedBase() = default;
  explicit NestedBase(void* value) : value_(value) {}

  void* value_ = nullptr;

  friend class NestedAccess;
};

// A nested record field with presence: unset, or one owned record of type T. Copies are
// deep; a field set to the default record stays set.
template <class T>
class Nested : public NestedBase {
 public:
  Nested() = default;
  Nested(const T& value) : NestedBase(new_record<T>(value)) {}
  Nested(T&& value) : NestedBase(new_record<T>(std::move(value))) {}
  Nested(const Nested& other) : NestedBase(other.value_ ? new_record<T>(*other.get()) : nullptr) {}
  Nested(Nested&& other) noexcept : NestedBase(std::exchange(other.value_, nullptr)) {}
  ~Nested() { reset(); }

  Nested& operator=(const Nested& other) {
    if (this != &other) {
      Nested copy(other);
      swap(copy);
    }
    return *this;
  }
  Nested& operator=(Nested&& other) noexcept {
    Nested taken(std::move(other));
    swap(taken);
    return *this;
  }
  Nested& operator=(const T& value) { return *this = Nested(value); }
  Nested& operator=(T&& value) { return *this = Nested(std::move(value)); }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }

  // The record, or null when unset.
  const T* get() const { return static_cast<const T*>(value_); }
  T* get() { return static_cast<T*>(value_); }
  const T& operator*() const { return *get(); }
  T& operator*() { return *get(); }
  const T* operator->() const { return get(); }
  T* operator->() { return get(); }

  // The record when set, else the type's shared default record.
  const T& value_or_default() const { return value_ ? *get() : T::default_instance(); }

  // Sets the field to a default record unless it is set already; returns the record.
  T& emplace_if_unset() {
    if (!value_) value_ = new_record<T>();
    return *get();
  }

  void reset() {
    delete_record(get());
    value_ = nullptr;
  }

  void swap(Nested& other) noexcept { std::swap(value_, other.value_); }
};

}  // namespace bcc::schema
