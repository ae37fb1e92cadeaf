#pragma once
// The cookie jar that all exchanges of a client share, and its file.
//
// The jar keeps its cookies in insertion order under one mutex. A jar with a file path writes every
// cookie that has an expiry to that file after each change: one line per cookie, six tab-separated
// fields (name, value, domain, path, expiry in whole seconds since the Unix epoch, flags "s"
// secure, "h" HttpOnly, "o" host-only, in that order). The text goes to a sibling file whose
// extension is replaced by "partial", created readable and writable by its owner only (cookies are
// session secrets), and a rename then puts it in place, so a reader never sees half a file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/http/cookie_store.hpp"
#include "lumo/http/cookies.hpp"

namespace lumo::http {

class CookieJar final : public CookieStore {
 public:
  // An in-memory jar: nothing is written.
  CookieJar() = default;
  // A jar that writes its persistent cookies to `file` after every change. It starts empty; use
  // `open` to take up the cookies a previous run saved.
  explicit CookieJar(std::filesystem::path file);

  // A jar on `file` that starts with the cookies saved there: lines that cannot be read are skipped
  // (with a warning that names the line number, never its content), cookies expired at `now` are
  // left out, and of two lines for the same name, domain and path the later one wins. A missing
  // file gives an empty jar.
  [[nodiscard]] static std::shared_ptr<CookieJar> open(std::filesystem::path file,
                                                       UnixTime now = UnixTime::now());

  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }

  // Stores the cookies of one response head received for `url`: each Set-Cookie value in order is
  // parsed (refused ones are skipped), replaces a cookie of the same name, domain and path (keeping
  // its creation number) and is kept unless already expired; then every cookie expired at `now`
  // leaves the jar. When at least one header was accepted, the jar is saved after its mutex is
  // released. Returns the number of accepted headers.
  std::size_t store_response(const Url& url, std::span<const std::string> set_cookie_values,
                             UnixTime now);
  // The same for a URL given as text; a URL that does not parse stores nothing.
  std::size_t store_response(std::string_view url, std::span<const std::string> set_cookie_values,
                             UnixTime now);

  // The value of the "Cookie" header for a request to `url`, or none when no cookie matches (or the
  // URL has no host): "name=value" pairs joined by "; ", longest path first, then oldest first.
  [[nodiscard]] std::optional<std::string> header_for(const Url& url,
                                                      UnixTime now = UnixTime::now()) const;
  [[nodiscard]] std::optional<std::string> header_for(std::string_view url,
                                                      UnixTime now = UnixTime::now()) const;

  // The client's seam, on the wall clock.
  [[nodiscard]] std::optional<std::string> cookie_header(const Url& url) override;
  void store_response_cookies(const Url& url, const std::vector<std::string>& set_cookie) override;

  // Writes the jar file when the jar has a path. Failures are logged and otherwise ignored: the
  // previous file stays as it was. Saves of one jar never overlap.
  void save() const;

  // A copy of the cookies in jar order.
  [[nodiscard]] std::vector<Cookie> cookies() const;

  // The file text that `save` writes for the current cookies.
  [[nodiscard]] std::string file_text() const;

  // The temporary sibling that `save` writes before renaming: the extension replaced by "partial"
  // ("jar.txt" -> "jar.partial", "jar" -> "jar.partial").
  [[nodiscard]] static std::filesystem::path partial_path(const std::filesystem::path& file);

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;       // guards cookies_
  mutable std::mutex save_mutex_;  // one save at a time: they share the temporary file
  std::vector<Cookie> cookies_;
  std::uint64_t next_creation_ = 0;  // guarded by mutex_
};

// The "Cookie" header value the jar gives for `url` (see CookieJar::header_for).
[[nodiscard]] std::optional<std::string> cookie_header(const CookieJar& jar, const Url& url);

// One jar-file line for a cookie ("\n" included), or none when the cookie is not saved: no expiry,
// an expiry before the Unix epoch, or a tab, line feed or carriage return in its name, value,
// domain or path.
[[nodiscard]] std::optional<std::string> cookie_file_line(const Cookie& cookie);

// The cookie a jar-file line describes (without its "\n"), or none when the line is damaged.
[[nodiscard]] std::optional<Cookie> parse_cookie_file_line(std::string_view line);

}  // namespace lumo::http
