/*
 * Out-of-line raisers for refused borrows: each sets RuntimeError with its message and never
 * returns.
 */
#include "pyapi/borrow.h"

#include "pyapi/errors.h"

namespace bcc::pyapi {

void raise_already_mutably_borrowed() { raise(PyExc_RuntimeError, "Already mutably borrowed"); }

void raise_already_borrowed() { raise(PyExc_RuntimeError, "Already borrowed"); }

}  // namespace bcc::pyapi
