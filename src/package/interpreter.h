// The one interpreter that may use the library's modules.
#pragma once

namespace bcc::package {

// Class objects, exception classes and runtimes are shared by every module of the
// library and belong to one interpreter. The first interpreter that runs an
// execution step of any of the four modules claims the library; a later step in that
// interpreter goes on, and one in any other interpreter of the process fails with
// ImportError before it makes or touches a process-wide object.
void claim_interpreter();

}  // namespace bcc::package
