/*
 * Renders uc_proto::Error as a message for users and as debug text. A table indexed by the Kind
 * value supplies each kind's name and display prefix. display_text appends the payload's own text
 * to the prefix, and debug_text writes the name alone or as a one-item tuple holding the payload.
 */
#include "uc/proto/error.h"

namespace bcc::uc_proto {
namespace {

struct KindTexts {
  std::string_view name;
  // What goes before the payload's own text in the display text.
  std::string_view display_prefix;
};

// Indexed by the numeric value of Error::Kind, so the rows must stay in the enum's declaration
// order, one row per kind.
constexpr KindTexts kKindTexts[] = {
    {"NotFound", "Entity not found."},
    {"AlreadyExists", "Already exists"},
    {"InvalidTableLocation", "Invalid table location: "},
    {"InvalidArgument", "Invalid Argument: "},
    {"Unauthenticated", "Unauthenticated: "},
    {"InvalidIdentifier", "Invalid identifier: "},
    {"Generic", "Generic error: "},
    {"Json", ""},
    {"InvalidUrl", "invalid url: "},
    {"Conflict", "Conflict"},
};

const KindTexts& texts(Error::Kind kind) { return kKindTexts[static_cast<int>(kind)]; }

}  // namespace

std::string Error::display_text() const {
  // For example invalid_argument("main") gives "Invalid Argument: main", NotFound gives just
  // "Entity not found.", and Json gives only the JSON error's own text.
  std::string out(texts(kind_).display_prefix);
  std::visit(
      [&out](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, std::string>) {
          out += payload;
        } else if constexpr (std::is_same_v<Payload, url::ParseError>) {
          out += url::display_text(payload);
        } else if constexpr (!std::is_same_v<Payload, std::monostate>) {
          out += payload.display_text();
        }
      },
      payload_);
  return out;
}

void Error::debug_text(debug::Writer& writer) const {
  std::string_view name = texts(kind_).name;
  // A kind without payload prints as its bare name, such as NotFound rather than NotFound().
  if (std::holds_alternative<std::monostate>(payload_)) {
    writer.raw(name);
    return;
  }
  writer.tuple(name)
      .item([this](debug::Writer& w) {
        std::visit(
            [&w](const auto& payload) {
              using Payload = std::decay_t<decltype(payload)>;
              if constexpr (std::is_same_v<Payload, std::string>) {
                // Text payloads are quoted, giving InvalidArgument("main"); a URL parse error
                // prints as its debug name.
                w.quoted(payload);
              } else if constexpr (std::is_same_v<Payload, url::ParseError>) {
                w.raw(url::debug_name(payload));
              } else if constexpr (!std::is_same_v<Payload, std::monostate>) {
                payload.debug_text(w);
              }
            },
            payload_);
      })
      .finish();
}

}  // namespace bcc::uc_proto
