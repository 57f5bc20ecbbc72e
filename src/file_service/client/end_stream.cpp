/*
 * Parses an END_STREAM payload with a json::Reader, in either the object form or the two-element
 * array form. error is filled only when the "error" value is a non-null object. The shapes of
 * details and metadata are checked, but their contents are discarded. Unknown object keys are
 * skipped, and a repeated known key fails. read_end_stream runs the reader and then requires
 * finish_body to succeed. Any reader failure becomes one internal error carrying the reader's
 * text.
 */
#include "file_service/client/end_stream.h"

#include <string>

#include "core/json/fields.h"
#include "core/json/reader.h"

namespace bcc::file_service::connect {

namespace {

class EndStreamReader {
 public:
  explicit EndStreamReader(json::Reader& reader) : reader_(reader) {}

  // The next byte is peeked before enter() so that a wrong type gets a type error. If enter()
  // fails, leave() is not called.
  bool end_stream(std::optional<RpcError>& error) {
    const int next = reader_.peek();
    if (next != '{' && next != '[') return reader_.fail_invalid_type("struct EndStream");
    if (!reader_.enter()) return false;
    reader_.advance();
    // leave() runs whether or not reading the members succeeded, which keeps enter/leave paired.
    const bool ok = next == '{' ? end_stream_object(error) : end_stream_array(error);
    reader_.leave();
    return ok;
  }

 private:
  bool end_stream_object(std::optional<RpcError>& error) {
    bool seen_error = false, seen_metadata = false;
    return json::read_members(reader_, [&](std::string_view key) {
      if (key == "error") return once(seen_error, key) && reader_.read_colon() && error_value(error);
      if (key == "metadata") return once(seen_metadata, key) && reader_.read_colon() && metadata();
      return reader_.read_colon() && reader_.skip_value();
    });
  }

  // Position 0 is the error and position 1 is the metadata. A third element fails inside the
  // callback, and the count check afterward catches arrays of 0 or 1 elements.
  bool end_stream_array(std::optional<RpcError>& error) {
    size_t count = 0;
    const bool ok = json::read_elements(reader_, [&] {
      switch (count++) {
        case 0: return error_value(error);
        case 1: return metadata();
        default: return reader_.fail_here("invalid length, expected an array of 2 elements");
      }
    });
    if (ok && count != 2) return reader_.fail_here("invalid length " + std::to_string(count) + ", expected an array of 2 elements");
    return ok;
  }

  // This marks a key as seen and fails on its second occurrence within the same object.
  bool once(bool& seen, std::string_view key) {
    if (seen) return reader_.fail_here("duplicate field `" + std::string(key) + "`");
    seen = true;
    return true;
  }

  // Absent or null: the stream ended without error.
  bool error_value(std::optional<RpcError>& error) {
    // A null error is read and leaves error unset, meaning the stream ended cleanly.
    if (reader_.peek() == 'n') return reader_.read_null();
    std::optional<std::string> code, message;
    bool seen_code = false, seen_message = false, seen_details = false;
    const bool ok = object("struct Error", [&](std::string_view key) {
      if (key == "code") return once(seen_code, key) && reader_.read_colon() && json::read_optional_text(reader_, code);
      if (key == "message") {
        return once(seen_message, key) && reader_.read_colon() && json::read_optional_text(reader_, message);
      }
      if (key == "details") {
        return once(seen_details, key) && reader_.read_colon() && json::read_list(reader_, [&] { return detail(); });
      }
      return reader_.read_colon() && reader_.skip_value();
    });
    // For example, {"code":"not_found","message":"x"} gives NotFound with "x".
    // {"code":"NOT_FOUND"} gives Unknown, because names match exactly. The message is always set
    // here, to an empty string when it is absent.
    if (ok) error = RpcError{code_named(code.value_or("")).value_or(RpcCode::Unknown), message.value_or("")};
    return ok;
  }

  // {"type": text, "value": base64 text, "debug": any}; nothing here reads the details.
  bool detail() {
    // text is a throwaway that only checks that "type" and "value" are text or null.
    return object("struct ErrorDetail", [&](std::string_view key) {
      std::optional<std::string> text;
      if (key == "type" || key == "value") return reader_.read_colon() && json::read_optional_text(reader_, text);
      return reader_.read_colon() && reader_.skip_value();
    });
  }

  // Names to lists of texts; nothing here reads the metadata.
  bool metadata() {
    // Metadata may be null, just like error.
    if (reader_.peek() == 'n') return reader_.read_null();
    return object("a map", [&](std::string_view) {
      std::vector<std::string> values;
      return reader_.read_colon() && json::read_text_list(reader_, values);
    });
  }

  // Enters an object, reads its members with read_member, and leaves. A non-object fails with the
  // type name in expected.
  template <class ReadMember>
  bool object(std::string_view expected, ReadMember&& read_member) {
    if (reader_.peek() != '{') return reader_.fail_invalid_type(expected);
    if (!reader_.enter()) return false;
    reader_.advance();
    const bool ok = json::read_members(reader_, read_member);
    reader_.leave();
    return ok;
  }

  json::Reader& reader_;
};

}  // namespace

Expected<std::optional<RpcError>, RpcError> read_end_stream(std::string_view payload) {
  json::Reader reader(payload);
  std::optional<RpcError> error;
  // The parse must succeed and finish_body must also succeed, so content after the value fails the
  // payload.
  if (!EndStreamReader(reader).end_stream(error) || !reader.finish_body()) {
    return unexpected(RpcError{RpcCode::Internal,
                               "protocol error: malformed Connect END_STREAM JSON: " + reader.error().display_text()});
  }
  return error;
}

}  // namespace bcc::file_service::connect
