/*
 * Makes the exception class on first request from the stored name, doc and base getter.
 */
#include "pyapi/exception_class.h"

#include "pyapi/errors.h"

namespace bcc::pyapi {

PyObject* ExceptionClass::get() {
  return cell_.get_or_init([this] {
    return check(PyErr_NewExceptionWithDoc(qualified_name_, doc_, base_(), nullptr)).release();
  });
}

}  // namespace bcc::pyapi
