/*
 * Checks an HTTP or WebSocket request and resolves it, together with the client's defaults, into a
 * transfer ready to start. The URL is checked first, then headers are merged and checked, and only
 * then is the body touched, so a malformed request opens no file. A multipart body becomes a chain
 * of readers over memory and open files, with its total length added up while the chain is built.
 * Readers share one convention: a count of 0 means the end, and an error comes back as text.
 */
#include "lumo/http/prepare.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>

#include "lumo/base/text.hpp"
#include "lumo/http/client.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

class MemoryReader final : public BodyReader {
 public:
  explicit MemoryReader(std::string data) : data_(std::move(data)) {}
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    // pos_ never passes the end of the data, so the subtraction cannot wrap; at the end n is 0,
    // which signals the end of the body.
    std::size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Owns the open file and closes it on destruction, so the handle passed in must not be null or
// closed elsewhere.
class FileReader final : public BodyReader {
 public:
  explicit FileReader(std::FILE* file) : file_(file) {}
  ~FileReader() override { std::fclose(file_); }
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    std::size_t n = std::fread(buffer, 1, size, file_);
    // fread returns 0 both at the end and on failure; only ferror tells them apart. Bytes read
    // before an error are still delivered first.
    if (n == 0 && std::ferror(file_)) return std::unexpected(std::strerror(errno));
    return n;
  }

 private:
  std::FILE* file_;
};

// Reads its pieces strictly in order, releasing each at its end.
class ChainReader final : public BodyReader {
 public:
  explicit ChainReader(std::deque<std::unique_ptr<BodyReader>> pieces)
      : pieces_(std::move(pieces)) {}
  std::expected<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    while (!pieces_.empty()) {
      auto n = pieces_.front()->read(buffer, size);
      if (!n) return n;
      // A zero-size read also yields 0 from a piece that still has data. Without the size test,
      // such a call would discard every piece unread.
      if (*n > 0 || size == 0) return n;
      pieces_.pop_front();
    }
    return 0;
  }

 private:
  std::deque<std::unique_ptr<BodyReader>> pieces_;
};

std::string escape_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// RFC 9110 token characters: what a header name (or a WebSocket subprotocol) may hold.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::ranges::all_of(text, [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// A value that RFC 9110 allows: visible characters, spaces, tabs and bytes past ASCII. Of the
// control characters only HTAB may appear; CR, LF and NUL would also break the header line.
bool is_header_value(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    // Where char is signed, bytes past ASCII are negative and would count as control characters
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// Space and control characters inside a URL (its surrounding white space already gone): the URL
// would not reach the wire as one request-line token.
bool has_raw_space_or_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
  });
}

HttpError io_error(const std::error_code& ec) {
  return HttpError::other(ec.message());
}

}  // namespace

// An empty result means the length is unknown, which only a stream can report; a missing byte
// buffer counts as 0.
std::optional<std::uint64_t> prepared_body_size(const PreparedBody& body) {
  struct Visitor {
    std::optional<std::uint64_t> operator()(const PreparedNone&) const { return 0; }
    std::optional<std::uint64_t> operator()(const BytesBody& b) const {
      return b.data ? b.data->size() : 0;
    }
    std::optional<std::uint64_t> operator()(const PreparedFile& f) const { return f.length; }
    std::optional<std::uint64_t> operator()(const StreamBody& s) const { return s.length; }
  };
  return std::visit(Visitor{}, body);
}

std::expected<MultipartStream, HttpError> layout_multipart(const MultipartBody& body) {
  std::deque<std::unique_ptr<BodyReader>> pieces;
  std::uint64_t total = 0;
  auto add_text = [&](std::string text) {
    total += text.size();
    pieces.push_back(std::make_unique<MemoryReader>(std::move(text)));
  };
  for (const MultipartPart& part : body.parts) {
    std::string head = "--" + body.boundary + "\r\nContent-Disposition: form-data; name=\"" +
                       escape_quoted(part.name) + "\"";
    if (part.filename) head += "; filename=\"" + escape_quoted(*part.filename) + "\"";
    head += "\r\n";
    if (part.content_type) head += "Content-Type: " + *part.content_type + "\r\n";
    head += "\r\n";
    add_text(std::move(head));
    if (const auto* bytes = std::get_if<std::string>(&part.source)) {
      add_text(*bytes);
    } else {
      const auto& path = std::get<std::filesystem::path>(part.source);
      // Files are opened now rather than when their turn comes, so a missing one fails the
      // preparation. All of them stay open until the chain reaches their end or is destroyed.
      std::FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) return std::unexpected(io_error({errno, std::generic_category()}));
      // The reader takes the handle before the size is queried, so the error return below still
      // closes the file.
      auto reader = std::make_unique<FileReader>(file);
      std::error_code ec;
      std::uint64_t length = std::filesystem::file_size(path, ec);
      if (ec) return std::unexpected(io_error(ec));
      total += length;
      pieces.push_back(std::move(reader));
    }
    add_text("\r\n");
  }
  add_text("--" + body.boundary + "--\r\n");
  return MultipartStream{std::make_unique<ChainReader>(std::move(pieces)), total};
}

// Drains the reader into one string; on an error the bytes collected so far are dropped.
std::expected<std::string, std::string> read_all(BodyReader& reader) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto n = reader.read(buffer, sizeof buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

std::expected<PreparedTransfer, HttpError> prepare_transfer(const HttpRequest& request,
                                                            const RequestContext& context,
                                                            bool for_websocket) {
  const std::string_view trimmed = text::trim_unicode(request.url);
  std::optional<Url> url;
  if (!has_raw_space_or_control(trimmed)) url = Url::parse(trimmed);
  bool scheme_ok = false;
  if (url) {
    const std::string& scheme = url->scheme();
    scheme_ok = for_websocket ? (scheme == "ws" || scheme == "wss")
                              : (scheme == "http" || scheme == "https");
  }
  // The error carries the URL without its user info, so credentials do not end up in messages.
  if (!url || !scheme_ok || url->host().empty())
    return std::unexpected(HttpError::bad_url(without_userinfo(request.url)));

  PreparedTransfer out;
  for (const Header& h : context.default_headers) {
    // A request header replaces every default of the same name. The test looks at the request's
    // headers, not the merged list, so defaults that repeat a name are all kept.
    if (!has_header(request.headers, h.first)) out.headers.push_back(h);
  }
  out.headers.insert(out.headers.end(), request.headers.begin(), request.headers.end());
  // A Cookie header set by the caller or the defaults wins, and the jar is then not asked.
  if (context.cookie_jar && !has_header(out.headers, "cookie")) {
    if (std::optional<std::string> value = context.cookie_jar->cookie_header(*url)) {
      out.headers.emplace_back("Cookie", std::move(*value));
    }
  }
  if (const auto* multipart = std::get_if<MultipartBody>(&request.body)) {
    if (!has_header(out.headers, "content-type")) {
      out.headers.emplace_back("Content-Type",
                               "multipart/form-data; boundary=" + multipart->boundary);
    }
  }

  // Runs after merging, so defaults, the jar's cookie and the multipart boundary are checked as
  // well as the caller's own headers.
  for (const auto& [name, value] : out.headers) {
    if (!is_token(name) || !is_header_value(value))
      return std::unexpected(HttpError::bad_header(name));
  }
  if (for_websocket && !std::ranges::all_of(request.subprotocols, is_token))
    return std::unexpected(HttpError::bad_header("Sec-WebSocket-Protocol"));

  struct BodyVisitor {
    std::expected<PreparedBody, HttpError> operator()(const EmptyBody&) const {
      return PreparedNone{};
    }
    std::expected<PreparedBody, HttpError> operator()(const BytesBody& b) const { return b; }
    std::expected<PreparedBody, HttpError> operator()(const FileBody& f) const {
      std::error_code ec;
      auto status = std::filesystem::status(f.path, ec);
      if (!ec && !std::filesystem::exists(status)) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
      }
      // file_size would overwrite ec, so it is called only when no error is held yet.
      std::uint64_t length = ec ? 0 : std::filesystem::file_size(f.path, ec);
      if (ec) return std::unexpected(io_error(ec));
      return PreparedFile{f.path, length};
    }
    std::expected<PreparedBody, HttpError> operator()(const StreamBody& s) const { return s; }
    std::expected<PreparedBody, HttpError> operator()(const MultipartBody& m) const {
      auto stream = layout_multipart(m);
      if (!stream) return std::unexpected(stream.error());
      return StreamBody{stream->length, std::make_shared<ReaderSlot>(std::move(stream->reader))};
    }
  };
  // A plain file is only measured here, whereas the files of a multipart body are opened.
  auto body = std::visit(BodyVisitor{}, request.body);
  if (!body) return std::unexpected(body.error());

  out.method = std::string(method_name(request.method));
  out.url = url->str();
  out.subprotocols = request.subprotocols;
  out.body = std::move(*body);
  out.connect_timeout = request.connect_timeout.value_or(context.connect_timeout);
  return out;
}

}  // namespace lumo::http
