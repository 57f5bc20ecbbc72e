/*
 * Parses the text of a catalog URL into a UcReference. Text starting with "vol+dbfs:" takes the
 * volume form without URL parsing. Anything else must parse as a URL, whose scheme selects the uc
 * catalog form, a storage path kept whole, or a refusal. Both catalog forms split the path at
 * slashes and hand the non-empty pieces to apply_segment_rule, which reads the kind word and
 * percent-decodes the three names. Each failure becomes InvalidArgument with a message quoting the
 * input, password redacted.
 */
#include "uc/proto/reference.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/text/ascii.h"
#include "core/unicode/utf8.h"
#include "core/url/percent_encoding.h"
#include "core/url/redact.h"

namespace bcc::uc {
namespace {

constexpr std::string_view kVolumePrefix = "vol+dbfs:";
// A scheme is matched exactly against this list; a match keeps the whole parsed URL as a Path.
constexpr std::string_view kPathSchemes[] = {"s3",  "s3a",   "gs",  "gcs", "abfs", "abfss", "az",
                                             "azure", "adl", "r2", "http", "https", "file"};

using Named = std::variant<UcReference::Volume, UcReference::Table>;
// A reference, or the message of what is wrong with the segments.
using SegmentResult = Expected<Named, std::string>;

Unexpected<uc_proto::Error> invalid(std::string message) {
  return unexpected(uc_proto::Error::invalid_argument(std::move(message)));
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('`');
  out.append(text);
  out.push_back('`');
  return out;
}

// The caller's URL as an error message shows it: quoted, its password redacted.
std::string quoted_url(std::string_view url) { return quoted(url::redact_password(url)); }

// The non-empty pieces between slashes.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start < path.size();) {
    // find gives npos when no slash is left; the min clamps it to the end, so the last piece runs
    // to the end and start then passes the size. For example "/Volumes//c/" gives "Volumes" and
    // "c".
    std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The first UTF-8 fault of `bytes`, described as "invalid utf-8 sequence of N bytes from index
// I", or "incomplete utf-8 byte sequence from index I" when the bytes stop inside a character.
std::optional<std::string> utf8_fault(std::string_view bytes) {
  for (std::size_t index = 0; index < bytes.size();) {
    unicode::DecodedChar decoded = unicode::decode_at(bytes, index);
    if (!decoded.valid) {
      auto lead = static_cast<unsigned char>(bytes[index]);
      // Only lead bytes 0xC2 to 0xF4 start a multi-byte character; a bad sequence with such a lead
      // that ends exactly at the end of the bytes is reported as incomplete, anything else as
      // invalid.
      bool starts_a_character = lead >= 0xC2 && lead <= 0xF4;
      if (starts_a_character && index + decoded.length == bytes.size()) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(index);
      }
      return "invalid utf-8 sequence of " + std::to_string(decoded.length) + " bytes from index " +
             std::to_string(index);
    }
    index += decoded.length;
  }
  return std::nullopt;
}

Expected<std::string, std::string> decode_name(std::string_view piece) {
  std::string decoded = url::percent_decode(piece);
  // The check runs on the decoded bytes, so "%C3%A9" passes while "%FF" fails; the message quotes
  // the raw piece as the caller wrote it.
  if (std::optional<std::string> fault = utf8_fault(decoded)) {
    return unexpected("invalid percent-encoding in " + quoted(piece) + ": " + *fault);
  }
  return decoded;
}

// Decodes the three names after the kind word, in order; the first failure is the result.
Expected<std::array<std::string, 3>, std::string> decode_names(const std::vector<std::string_view>& pieces) {
  std::array<std::string, 3> names;
  // Reads pieces 1 to 3, so callers must first make sure there are at least four pieces.
  for (std::size_t i = 0; i < 3; ++i) {
    auto name = decode_name(pieces[i + 1]);
    if (!name) return unexpected(std::move(name).error());
    names[i] = std::move(*name);
  }
  return names;
}

// Joins the raw pieces, so the volume path stays percent-encoded: pieces after the volume "a%20b"
// and "c" give "a%20b/c".
std::string join_raw(const std::vector<std::string_view>& pieces, std::size_t first) {
  std::string joined;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i > first) joined.push_back('/');
    joined.append(pieces[i]);
  }
  return joined;
}

// The first piece names the kind of object; the next three its names.
SegmentResult apply_segment_rule(const std::vector<std::string_view>& pieces) {
  if (pieces.empty()) return unexpected(std::string("empty path; expected `/Volumes/...` or `/Tables/...`"));
  std::string_view kind = pieces.front();
  // The kind word ignores ASCII case, so "volumes" and "VOLUMES" both select the volume rule.
  if (text::equals_ascii_ignoring_case(kind, "volumes")) {
    // A volume needs at least four pieces; any further ones become its path.
    if (pieces.size() < 4) {
      return unexpected(std::string("`uc:///Volumes/<catalog>/<schema>/<volume>[/<path>]` requires all three names"));
    }
    auto names = decode_names(pieces);
    if (!names) return unexpected(std::move(names).error());
    auto& [catalog, schema, volume] = *names;
    return Named(UcReference::Volume{std::move(catalog), std::move(schema), std::move(volume), join_raw(pieces, 4)});
  }
  if (text::equals_ascii_ignoring_case(kind, "tables")) {
    // A table takes exactly four pieces; a path after the table name is refused.
    if (pieces.size() != 4) {
      return unexpected(std::string("`uc:///Tables/<catalog>/<schema>/<table>` requires exactly three name segments"));
    }
    auto names = decode_names(pieces);
    if (!names) return unexpected(std::move(names).error());
    auto& [catalog, schema, table] = *names;
    return Named(UcReference::Table{std::move(catalog), std::move(schema), std::move(table)});
  }
  return unexpected("unknown securable kind " + quoted(kind) + "; expected `Volumes` or `Tables` (case-insensitive)");
}

UcReference to_reference(Named named) {
  return std::visit([](auto&& reference) { return UcReference{std::move(reference)}; }, std::move(named));
}

Expected<UcReference, uc_proto::Error> parse_volume_form(std::string_view input) {
  auto fail = [input](std::string_view message) {
    return invalid("invalid vol+dbfs URL " + quoted_url(input) + ": " + std::string(message));
  };
  // Everything after the prefix is taken as the path, so "vol+dbfs:/Volumes/c/s/v/x" gives the
  // segments Volumes, c, s, v and x.
  SegmentResult named = apply_segment_rule(split_segments(input.substr(kVolumePrefix.size())));
  if (!named) return fail(named.error());
  // The segment rule also accepts tables, so this form has to refuse them itself.
  if (std::holds_alternative<UcReference::Table>(*named)) {
    return fail("expected `vol+dbfs:/Volumes/<catalog>/<schema>/<volume>[/<path>]`");
  }
  return to_reference(std::move(*named));
}

Expected<UcReference, uc_proto::Error> parse_catalog_form(std::string_view input, const url::Url& url) {
  auto fail = [input](std::string_view message) {
    return invalid("invalid uc URL " + quoted_url(input) + ": " + std::string(message));
  };
  if (!url.host().empty()) {
    return fail("`uc` URLs must use an empty authority (e.g. `uc:///Volumes/...`), got host " + quoted(url.host()));
  }
  std::string_view path = url.path();
  if (!path.starts_with('/')) return fail("expected an absolute path, got " + quoted(path));
  SegmentResult named = apply_segment_rule(split_segments(path));
  if (!named) return fail(named.error());
  return to_reference(std::move(*named));
}

}  // namespace

Expected<UcReference, uc_proto::Error> UcReference::parse(std::string_view input) {
  // The prefix test comes before URL parsing, so the volume form never depends on how the URL
  // parser reads "vol+dbfs".
  if (input.starts_with(kVolumePrefix)) return parse_volume_form(input);
  auto url = url::Url::parse(input);
  if (!url) return invalid("could not parse " + quoted_url(input) + ": " + std::string(url::display_text(url.error())));
  std::string_view scheme = url->scheme();
  if (scheme == "uc") return parse_catalog_form(input, *url);
  if (std::find(std::begin(kPathSchemes), std::end(kPathSchemes), scheme) != std::end(kPathSchemes)) {
    return UcReference{Path{std::move(*url)}};
  }
  return invalid("unsupported URL scheme " + quoted(scheme) +
                 " (expected `uc`, `vol+dbfs`, or a cloud scheme like `s3`/`gs`/`abfss`)");
}

}  // namespace bcc::uc
