/*
 * Holds the process-wide diagnostic sink in an atomic pointer. The release store and acquire load
 * let a thread that sees a sink also see whatever was written before it was installed.
 */
#include "http/diagnostics.h"

#include <atomic>

namespace bcc::http {

namespace {
std::atomic<DiagnosticSink> installed_sink{nullptr};
}

void set_diagnostic_sink(DiagnosticSink sink) { installed_sink.store(sink, std::memory_order_release); }

DiagnosticSink diagnostic_sink() { return installed_sink.load(std::memory_order_acquire); }

}  // namespace bcc::http
