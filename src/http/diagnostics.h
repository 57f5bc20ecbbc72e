// Diagnostic events of the transport: a level, a target and a message. The library installs no
// sink, so by default events go nowhere and their texts are never formatted.
#pragma once

#include <string_view>

namespace bcc::http {

enum class Level { Error, Warn, Info, Debug, Trace };

struct DiagnosticEvent {
  Level level;
  std::string_view target;
  std::string_view message;
};

using DiagnosticSink = void (*)(const DiagnosticEvent& event);

// Installs the process-wide sink (null removes it). Only tests install one.
void set_diagnostic_sink(DiagnosticSink sink);

// The installed sink, or null.
DiagnosticSink diagnostic_sink();

}  // namespace bcc::http
