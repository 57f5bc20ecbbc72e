/*
 * Each operation casts `void*` back to a record T, a `List<T>` (std::vector) or a `Map<T>`
 * (StringMap), so descriptor-driven code can create, copy and fill records, lists and maps without
 * knowing T. The caller must pass pointers of exactly that type. `create` and `destroy` pair
 * through the record-block pool: a record from one must be ended by the other, which frees with
 * the same `sizeof(T)`.
 */
#pragma once

// The type-erased operations of one record type, written once as templates. Generated
// descriptors point at `record_ops<T>`.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/schema/descriptor.h"
#include "core/schema/record_memory.h"
#include "core/schema/string_map.h"

namespace bcc::schema {

namespace ops_detail {

template <class T>
using List = std::vector<T>;
template <class T>
using Map = StringMap<T>;

template <class T>
void* create() {
  // The record is built in a pooled block of sizeof(T) bytes, so only `destroy<T>` may end it;
  // plain delete would not match the block.
  return new_record<T>();
}
template <class T>
void destroy(void* record) {
  delete_record(static_cast<T*>(record));
}
template <class T>
void copy_assign(void* dst, const void* src) {
  *static_cast<T*>(dst) = *static_cast<const T*>(src);
}
template <class T>
void move_assign(void* dst, void* src) {
  *static_cast<T*>(dst) = std::move(*static_cast<T*>(src));
}
template <class T>
const void* default_instance() {
  return &T::default_instance();
}
template <class T>
size_t list_size(const void* list) {
  return static_cast<const List<T>*>(list)->size();
}
template <class T>
const void* list_at(const void* list, size_t index) {
  // No bounds check: `index` must be below `list_size`.
  return &(*static_cast<const List<T>*>(list))[index];
}
template <class T>
void* list_append(void* list) {
  // Returns the new value-initialized element; an earlier returned pointer dangles if this append
  // reallocates, which `list_reserve` can prevent.
  return &static_cast<List<T>*>(list)->emplace_back();
}
template <class T>
void list_reserve(void* list, size_t count) {
  static_cast<List<T>*>(list)->reserve(count);
}
template <class T>
void list_clear(void* list) {
  static_cast<List<T>*>(list)->clear();
}
template <class T>
size_t map_size(const void* map) {
  return static_cast<const Map<T>*>(map)->size();
}
template <class T>
void map_for_each(const void* map, void* context,
                  void (*visit)(void* context, std::string_view key, const void* value)) {
  // Visits entries in the unordered map's own order, neither key nor insertion order.
  for (const auto& [key, value] : *static_cast<const Map<T>*>(map)) visit(context, key, &value);
}
template <class T>
const void* map_find(const void* map, std::string_view key) {
  const auto& m = *static_cast<const Map<T>*>(map);
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}
template <class T>
void* map_put_default(void* map, std::string_view key) {
  // A repeated key keeps its entry but resets its value to T(), so putting "a" twice hands back
  // the same entry, emptied, for the second value to fill.
  auto [it, inserted] = static_cast<Map<T>*>(map)->try_emplace(std::string(key));
  if (!inserted) it->second = T();
  return &it->second;
}
template <class T>
void map_reserve(void* map, size_t count) {
  static_cast<Map<T>*>(map)->reserve(count);
}
template <class T>
void map_clear(void* map) {
  static_cast<Map<T>*>(map)->clear();
}

}  // namespace ops_detail

// Positional aggregate initialization: the pointers must stay in the order of RecordOps' members.
template <class T>
inline constexpr RecordOps record_ops = {
    sizeof(T), &ops_detail::create<T>, &ops_detail::destroy<T>, &ops_detail::copy_assign<T>,
    &ops_detail::move_assign<T>,
    &ops_detail::default_instance<T>, &ops_detail::list_size<T>, &ops_detail::list_at<T>,
    &ops_detail::list_append<T>,  &ops_detail::list_reserve<T>, &ops_detail::list_clear<T>,
    &ops_detail::map_size<T>,     &ops_detail::map_for_each<T>, &ops_detail::map_find<T>,
    &ops_detail::map_put_default<T>, &ops_detail::map_reserve<T>, &ops_detail::map_clear<T>,
};

// The shared default record of T, built on first use (thread-safe) and never changed.
template <class T>
const T& default_record() {
  static const T instance{};
  return instance;
}

}  // namespace bcc::schema
