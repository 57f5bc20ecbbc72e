/*
 * Builds the Python class for a ClassDescription on first request and keeps it in the cell for the
 * rest of the process. Once complete_ is set, type_object returns at once. Otherwise
 * stored_or_built lets racing threads publish a single class object by compare-exchange.
 * install_attributes then makes every attribute value before setting any, and marks the cell
 * complete. A per-thread list of installers lets a re-entrant request from an attribute's value
 * factory return the unfinished class instead of recursing. Failures become RuntimeError with the
 * original error as cause, and the instance checks use the panicking variant.
 */
#include "pyapi/class_object.h"

#include <algorithm>
#include <string>

#include "pyapi/errors.h"
#include "pyapi/module.h"

namespace bcc::pyapi {
namespace {

// Turns any slot function pointer into the void* that a PyType_Slot holds.
void* slot_pointer(auto function) { return reinterpret_cast<void*>(function); }

Ref build_class(const ClassDescription& description) {
  std::vector<PyType_Slot> slots{{Py_tp_base, &PyBaseObject_Type}};
  // An empty doc string counts as none, so no Py_tp_doc slot is given.
  if (description.doc != nullptr && *description.doc != '\0') {
    slots.push_back({Py_tp_doc, const_cast<char*>(description.doc)});
  }
  if (description.properties != nullptr) slots.push_back({Py_tp_getset, description.properties});
  if (description.methods != nullptr) slots.push_back({Py_tp_methods, description.methods});
  if (description.construct != nullptr) slots.push_back({Py_tp_new, slot_pointer(description.construct)});
  if (description.repr != nullptr) slots.push_back({Py_tp_repr, slot_pointer(description.repr)});
  if (description.compare != nullptr) slots.push_back({Py_tp_richcompare, slot_pointer(description.compare)});
  if (description.to_int != nullptr) slots.push_back({Py_nb_int, slot_pointer(description.to_int)});
  slots.push_back({Py_tp_dealloc, slot_pointer(description.layout.dealloc)});
  // The {0, nullptr} entry ends the slot array, which PyType_FromSpec reads up to that entry.
  slots.push_back({0, nullptr});

  unsigned int flags = Py_TPFLAGS_DEFAULT;
  // Without a constructor the interpreter refuses to instantiate the class with a TypeError.
  if (description.construct == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  // The item size is 0, so instances have the fixed size of the layout; the dotted prefix of the
  // spec name becomes `__module__`.
  PyType_Spec spec{description.qualified_name, static_cast<int>(description.layout.size), 0, flags, slots.data()};
  return check(PyType_FromSpec(&spec));
}

}  // namespace

std::string_view ClassObject::name() const {
  std::string_view qualified = description_.qualified_name;
  // rfind returns npos when there is no dot, and npos + 1 wraps to 0, so the whole name is kept;
  // "builtins.Name" gives "Name".
  return qualified.substr(qualified.rfind('.') + 1);
}

PyTypeObject* ClassObject::type_object() {
  // The acquire pairs with the release stores of complete_, so a caller that reads true also sees
  // the stored type with its attributes set.
  if (complete_.load(std::memory_order_acquire)) return type_.load(std::memory_order_acquire);
  try {
    PyTypeObject* type = stored_or_built();
    install_attributes(type);
    return type;
  } catch (const PythonError&) {
    // If the attributes failed, the type stays stored but incomplete, so a later call retries only
    // the attributes.
    raise_with_cause(PyExc_RuntimeError, "An error occurred while initializing class " + std::string(name()));
  }
}

PyTypeObject* ClassObject::type_object_or_panic() {
  try {
    return type_object();
  } catch (const PythonError&) {
    // name() needs no class object, so the message can still be built when building failed.
    panic_after_unraisable("failed to create type object for `" + std::string(name()) + "`");
  }
}

// Threads that build at the same time each make a class object; the first one stored
// stays and the others are dropped before anyone sees them.
PyTypeObject* ClassObject::stored_or_built() {
  PyTypeObject* stored = type_.load(std::memory_order_acquire);
  if (stored != nullptr) return stored;
  Ref built = build_class(description_);
  // On a lost race, compare_exchange_strong loads the winner into `stored`, and `built` drops its
  // own class object on return.
  if (type_.compare_exchange_strong(stored, reinterpret_cast<PyTypeObject*>(built.get()),
                                    std::memory_order_acq_rel, std::memory_order_acquire)) {
    // The cell now owns this reference, which is never given back.
    return reinterpret_cast<PyTypeObject*>(built.release());
  }
  return stored;
}

// A thread that asks for the class again while it installs the attributes (an
// attribute's value is an instance of the class) gets the class at once.
void ClassObject::install_attributes(PyTypeObject* type) {
  if (description_.attributes.empty()) {
    complete_.store(true, std::memory_order_release);
    return;
  }
  // Returns early if another call already finished, or if this thread is already installing
  // because it re-entered from an attribute factory; other threads are not excluded.
  if (complete_.load(std::memory_order_acquire) || !enter_installing()) return;
  // The guard takes this thread off the installing list on every exit, including the throws below.
  struct Leave {
    ClassObject& cell;
    ~Leave() { cell.leave_installing(); }
  } leave{*this};

  // Every value is made before any is set, so a failing factory leaves the class untouched.
  std::vector<Ref> values;
  values.reserve(description_.attributes.size());
  for (const ClassAttribute& attribute : description_.attributes) {
    try {
      values.push_back(attribute.value(attribute.context));
    } catch (const PythonError&) {
      raise_with_cause(PyExc_RuntimeError, "An error occurred while initializing `" + std::string(name()) + "." +
                                               attribute.name + "`");
    }
  }
  // values holds one entry per attribute, in order, so index i matches description_.attributes[i].
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), description_.attributes[i].name,
                               values[i].get()) < 0) {
      raise_with_cause(PyExc_RuntimeError,
                       "An error occurred while initializing `" + std::string(name()) + ".__dict__`");
    }
  }
  // This is set only after every attribute is on the class, so a failure above makes the next
  // type_object call try again.
  complete_.store(true, std::memory_order_release);
}

bool ClassObject::enter_installing() {
  std::lock_guard lock(installing_lock_);
  const std::thread::id self = std::this_thread::get_id();
  // Finding this thread here means the call came back in from an attribute factory.
  if (std::find(installing_.begin(), installing_.end(), self) != installing_.end()) return false;
  installing_.push_back(self);
  return true;
}

void ClassObject::leave_installing() {
  std::lock_guard lock(installing_lock_);
  std::erase(installing_, std::this_thread::get_id());
}

void ClassObject::add_to_module(PyObject* module) {
  // The throwing variant is used here, so a failure during registration reaches the caller as a
  // Python error rather than a panic.
  PyTypeObject* type = type_object();
  add_to_module_as(module, name(), reinterpret_cast<PyObject*>(type));
}

bool ClassObject::is_instance(PyObject* object) {
  PyTypeObject* type = type_object_or_panic();
  return Py_IS_TYPE(object, type) || PyType_IsSubtype(Py_TYPE(object), type);
}

PyObject* ClassObject::downcast(PyObject* object) {
  // name() is the tail of qualified_name, so its data() is still NUL-terminated.
  if (!is_instance(object)) raise_type_mismatch(object, name().data());
  return object;
}

}  // namespace bcc::pyapi
