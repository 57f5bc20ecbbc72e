#include "core/url/url.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

#include "core/text/ascii.h"
#include "core/url/percent_encoding.h"

namespace bcc::url {
namespace {

constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

using text::equals_ascii_ignoring_case;

bool is_single_dot(std::string_view segment) { return segment == "." || equals_ascii_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ascii_ignoring_case(segment, ".%2e") ||
         equals_ascii_ignoring_case(segment, "%2e.") || equals_ascii_ignoring_case(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) { return is_windows_drive_letter(text) && text[1] == ':'; }

bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  return text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos;
}

// The input without leading and trailing C0 controls and spaces (only for a whole URL), and
// without any tab or line break.
std::string_view clean_input(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  storage.reserve(input.size());
  std::copy_if(input.begin(), input.end(), std::back_inserter(storage),
               [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
  return storage;
}

}  // namespace

// The basic URL parser of the URL Standard, one state per member function step.
class Parser {
 public:
  static Expected<Url, ParseError> parse(std::string_view input, const Url* base) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) return unexpected(ParseError::Overflow);
    std::string storage;
    Url url;
    Parser parser(clean_input(input, true, storage), base, url, State::SchemeStart, false);
    if (std::optional<ParseError> failure = parser.run()) return unexpected(*failure);
    return url;
  }

  static void set_path(Url& url, std::string_view path) {
    std::string storage;
    Parser parser(clean_input(path, false, storage), nullptr, url, State::PathStart, true);
    parser.special_scheme_ = find_special(url.scheme_);
    url.path_.clear();
    (void)parser.run();
  }

 private:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash,
    FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  Parser(std::string_view input, const Url* base, Url& url, State state, bool state_override)
      : input_(input), base_(base), url_(url), state_(state), override_(state_override) {}

  std::optional<ParseError> run() {
    for (pointer_ = 0; pointer_ <= static_cast<std::ptrdiff_t>(input_.size()); ++pointer_) {
      c_ = pointer_ < static_cast<std::ptrdiff_t>(input_.size()) ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      std::optional<ParseError> failure = step();
      if (failure || done_) return failure;
    }
    return std::nullopt;
  }

  bool special() const { return special_scheme_ != nullptr; }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_authority(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\'); }
  std::string_view remaining() const { return input_.substr(std::min<std::size_t>(pointer_ + 1, input_.size())); }
  std::string_view rest() const { return input_.substr(std::min<std::size_t>(pointer_, input_.size())); }

  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_scheme_ = find_special(url_.scheme_);
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    std::string& path = url_.path_;
    if (path.empty()) return;
    std::size_t last = path.rfind('/');
    if (url_.scheme_ == "file" && last == 0 && is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
      return;
    }
    path.erase(last);
  }

  void push_segment(std::string_view segment) {
    url_.path_.push_back('/');
    url_.path_.append(segment);
  }

  static std::string_view first_segment(const Url& url) {
    std::string_view path = std::string_view(url.path_).substr(url.path_.empty() ? 0 : 1);
    return path.substr(0, path.find('/'));
  }

  std::optional<ParseError> start_query() {
    url_.query_.emplace();
    state_ = State::Query;
    query_start_ = pointer_ + 1;
    return std::nullopt;
  }

  std::optional<ParseError> start_fragment() {
    url_.fragment_.emplace();
    state_ = State::Fragment;
    return std::nullopt;
  }

  std::optional<ParseError> step() {
    switch (state_) {
      case State::SchemeStart: return scheme_start();
      case State::Scheme: return scheme();
      case State::NoScheme: return no_scheme();
      case State::SpecialRelativeOrAuthority: return special_relative_or_authority();
      case State::PathOrAuthority: return path_or_authority();
      case State::Relative: return relative();
      case State::RelativeSlash: return relative_slash();
      case State::SpecialAuthoritySlashes: return special_authority_slashes();
      case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes();
      case State::Authority: return authority();
      case State::Host: return host();
      case State::Port: return port();
      case State::File: return file();
      case State::FileSlash: return file_slash();
      case State::FileHost: return file_host();
      case State::PathStart: return path_start();
      case State::Path: return path();
      case State::OpaquePath: return opaque_path();
      case State::Query: return query();
      case State::Fragment: return fragment();
    }
    return std::nullopt;
  }

  std::optional<ParseError> scheme_start() {
    if (is_alpha(c_)) {
      buffer_.push_back(text::to_ascii_lower(static_cast<char>(c_)));
      state_ = State::Scheme;
    } else {
      state_ = State::NoScheme;
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> scheme() {
    if (is_alpha(c_) || is_digit(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
      buffer_.push_back(text::to_ascii_lower(static_cast<char>(c_)));
      return std::nullopt;
    }
    if (c_ != ':') {
      buffer_.clear();
      state_ = State::NoScheme;
      pointer_ = -1;
      return std::nullopt;
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::File;
    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      url_.opaque_path_ = true;
      state_ = State::OpaquePath;
    }
    return std::nullopt;
  }

  std::optional<ParseError> no_scheme() {
    if (base_ == nullptr) return ParseError::RelativeUrlWithoutBase;
    if (base_->opaque_path_ && c_ != '#') return ParseError::RelativeUrlWithCannotBeABaseBase;
    if (base_->opaque_path_) {
      set_scheme(base_->scheme_);
      url_.path_ = base_->path_;
      url_.opaque_path_ = true;
      url_.query_ = base_->query_;
      return start_fragment();
    }
    state_ = base_->scheme_ == "file" ? State::File : State::Relative;
    --pointer_;
    return std::nullopt;
  }

  std::optional<ParseError> special_relative_or_authority() {
    if (c_ == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::Relative;
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> path_or_authority() {
    if (c_ == '/') {
      state_ = State::Authority;
    } else {
      state_ = State::Path;
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> relative() {
    set_scheme(base_->scheme_);
    if (is_slash(c_)) {
      state_ = State::RelativeSlash;
      return std::nullopt;
    }
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c_ == '?') return start_query();
    if (c_ == '#') return start_fragment();
    if (c_ != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::Path;
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> relative_slash() {
    if (is_slash(c_)) {
      state_ = special() ? State::SpecialAuthorityIgnoreSlashes : State::Authority;
    } else {
      copy_authority_from_base();
      state_ = State::Path;
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> special_authority_slashes() {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c_ == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> special_authority_ignore_slashes() {
    if (c_ != '/' && c_ != '\\') {
      state_ = State::Authority;
      --pointer_;
    }
    return std::nullopt;
  }

  std::optional<ParseError> authority() {
    if (c_ == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char byte : buffer_) {
        if (byte == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode(password_token_seen_ ? url_.password_ : url_.username_, std::string_view(&byte, 1),
                       kUserinfoSet);
      }
      buffer_.clear();
    } else if (ends_authority(c_)) {
      if (at_sign_seen_ && buffer_.empty()) return ParseError::EmptyHost;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_.push_back(static_cast<char>(c_));
    }
    return std::nullopt;
  }

  std::optional<ParseError> take_host(State next) {
    auto parsed = parse_host(buffer_, special());
    if (!parsed) return parsed.error();
    url_.host_ = std::move(*parsed);
    buffer_.clear();
    state_ = next;
    return std::nullopt;
  }

  std::optional<ParseError> host() {
    if (c_ == ':' && !inside_brackets_) {
      if (buffer_.empty()) return ParseError::EmptyHost;
      return take_host(State::Port);
    }
    if (ends_authority(c_)) {
      --pointer_;
      if (special() && buffer_.empty()) return ParseError::EmptyHost;
      return take_host(State::PathStart);
    }
    if (c_ == '[') inside_brackets_ = true;
    if (c_ == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c_));
    return std::nullopt;
  }

  std::optional<ParseError> port() {
    constexpr unsigned kBeyondRange = 65536;
    if (is_digit(c_)) {
      port_value_ = std::min(port_value_ * 10 + static_cast<unsigned>(c_ - '0'), kBeyondRange);
      port_digits_seen_ = true;
      return std::nullopt;
    }
    if (!ends_authority(c_)) return ParseError::InvalidPort;
    if (port_digits_seen_) {
      if (port_value_ >= kBeyondRange) return ParseError::InvalidPort;
      auto value = static_cast<std::uint16_t>(port_value_);
      if (special_scheme_ != nullptr && special_scheme_->default_port == value) {
        url_.port_.reset();
      } else {
        url_.port_ = value;
      }
    }
    state_ = State::PathStart;
    --pointer_;
    return std::nullopt;
  }

  std::optional<ParseError> file() {
    set_scheme("file");
    url_.host_ = url::Host{};
    if (c_ == '/' || c_ == '\\') {
      state_ = State::FileSlash;
      return std::nullopt;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (c_ == '?') return start_query();
      if (c_ == '#') return start_fragment();
      if (c_ == kEof) return std::nullopt;
      url_.query_.reset();
      if (!starts_with_windows_drive_letter(rest())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
    }
    state_ = State::Path;
    --pointer_;
    return std::nullopt;
  }

  std::optional<ParseError> file_slash() {
    if (c_ == '/' || c_ == '\\') {
      state_ = State::FileHost;
      return std::nullopt;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      std::string_view base_first = first_segment(*base_);
      if (!starts_with_windows_drive_letter(rest()) && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_first)) {
        push_segment(base_first);
      }
    }
    state_ = State::Path;
    --pointer_;
    return std::nullopt;
  }

  std::optional<ParseError> file_host() {
    if (!(c_ == kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#')) {
      buffer_.push_back(static_cast<char>(c_));
      return std::nullopt;
    }
    --pointer_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      state_ = State::Path;
      return std::nullopt;
    }
    if (buffer_.empty()) {
      url_.host_ = url::Host{};
      state_ = State::PathStart;
      return std::nullopt;
    }
    std::optional<ParseError> failure = take_host(State::PathStart);
    if (!failure && url_.host_->text == "localhost") url_.host_ = url::Host{};
    return failure;
  }

  std::optional<ParseError> path_start() {
    if (special()) {
      state_ = State::Path;
      if (c_ != '/' && c_ != '\\') --pointer_;
    } else if (!override_ && c_ == '?') {
      return start_query();
    } else if (!override_ && c_ == '#') {
      return start_fragment();
    } else if (c_ != kEof) {
      state_ = State::Path;
      if (c_ != '/') --pointer_;
    } else if (override_ && !url_.host_) {
      push_segment("");
    }
    return std::nullopt;
  }

  std::optional<ParseError> path() {
    bool ends_segment = c_ == kEof || is_slash(c_) || (!override_ && (c_ == '?' || c_ == '#'));
    if (!ends_segment) {
      char byte = static_cast<char>(c_);
      percent_encode(buffer_, std::string_view(&byte, 1), kPathSet);
      return std::nullopt;
    }
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!is_slash(c_)) push_segment("");
    } else if (is_single_dot(buffer_)) {
      if (!is_slash(c_)) push_segment("");
    } else {
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      push_segment(buffer_);
    }
    buffer_.clear();
    if (!override_ && c_ == '?') return start_query();
    if (!override_ && c_ == '#') return start_fragment();
    return std::nullopt;
  }

  std::optional<ParseError> opaque_path() {
    if (c_ == '?') return start_query();
    if (c_ == '#') return start_fragment();
    if (c_ != kEof) {
      char byte = static_cast<char>(c_);
      percent_encode(url_.path_, std::string_view(&byte, 1), kC0ControlSet);
    }
    return std::nullopt;
  }

  std::optional<ParseError> query() {
    if (c_ != '#' && c_ != kEof) return std::nullopt;
    std::string_view text = input_.substr(query_start_, pointer_ - query_start_);
    percent_encode(*url_.query_, text, special() ? kSpecialQuerySet : kQuerySet);
    if (c_ == '#') return start_fragment();
    return std::nullopt;
  }

  std::optional<ParseError> fragment() {
    if (c_ != kEof) {
      percent_encode(*url_.fragment_, rest(), kFragmentSet);
      done_ = true;
    }
    return std::nullopt;
  }

  std::string_view input_;
  const Url* base_;
  Url& url_;
  State state_;
  bool override_;
  const SpecialScheme* special_scheme_ = nullptr;
  std::ptrdiff_t pointer_ = 0;
  int c_ = kEof;
  std::string buffer_;
  std::ptrdiff_t query_start_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  unsigned port_value_ = 0;
  bool port_digits_seen_ = false;
  bool done_ = false;

};

Expected<Url, ParseError> Url::parse(std::string_view input) { return Parser::parse(input, nullptr); }

Expected<Url, ParseError> Url::join(std::string_view input) const { return Parser::parse(input, this); }

void Url::set_path(std::string_view path) {
  if (!opaque_path_) {
    Parser::set_path(*this, path);
    return;
  }
  // An opaque path stays opaque: a leading "/" and a "?" or "#" are encoded so that the
  // text reads back as the same path.
  path_.clear();
  if (path.starts_with('/')) {
    path_ = "%2F";
    path.remove_prefix(1);
  }
  percent_encode(path_, path, kC0ControlSet.with("?#"));
}

void Url::ensure_trailing_slash() {
  if (path_.empty() || path_.back() != '/') set_path(path_ + "/");
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
  if (!query_) {
    query_.emplace();
  } else if (!query_->empty()) {
    query_->push_back('&');
  }
  form_urlencode(*query_, key);
  query_->push_back('=');
  form_urlencode(*query_, value);
}

std::string Url::serialize() const {
  std::string out;
  out.reserve(scheme_.size() + (host_ ? host_->text.size() : 0) + path_.size() +
              (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  out.append(scheme_).push_back(':');
  if (host_) {
    out.append("//");
    if (!username_.empty() || !password_.empty()) {
      out.append(username_);
      if (!password_.empty()) out.append(":").append(password_);
      out.push_back('@');
    }
    out.append(host_->text);
    if (port_) out.append(":").append(std::to_string(*port_));
  } else if (!opaque_path_ && path_.starts_with("//")) {
    out.append("/.");
  }
  out.append(path_);
  if (query_) out.append("?").append(*query_);
  if (fragment_) out.append("#").append(*fragment_);
  return out;
}

}  // namespace bcc::url
