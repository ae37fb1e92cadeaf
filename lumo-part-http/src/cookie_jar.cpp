/*
 * Keeps cookies in memory, picks those that belong in a request, and mirrors the persistent ones
 * to a text file with one tab-separated line per cookie. Opening a jar parses that file; storing a
 * response merges its cookies by name, domain and path, then rewrites the file through a temporary
 * one. One mutex guards the cookie list and another serialises saves. A save takes the save mutex
 * first and the list mutex inside it, so saving must not begin while the list mutex is held.
 */
#include "lumo/http/cookie_jar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {
namespace {

constexpr std::string_view kTarget = "lumo_part_http::cookies";

bool has_line_breaking(std::string_view text) {
  return text.find_first_of("\t\n\r") != std::string_view::npos;
}

bool same_identity(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// A cookie without an expiry never expires here, and one whose expiry equals now is already
// expired.
bool expired(const Cookie& cookie, UnixTime now) {
  return cookie.expires && *cookie.expires <= now;
}

// Creates the missing ancestors of `dir`, each readable by its owner only; failures are left to the
// write that follows.
void create_private_directories(const std::filesystem::path& dir) {
  // Parents are made first. The recursion ends at an existing directory, or at the empty parent of
  // a relative path.
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return;
  create_private_directories(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

// A write may take fewer bytes than asked: if 60 of 100 are taken, the loop goes on with the other
// 40. An interrupted call is retried.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Records the path without reading it. Use open to load existing cookies, because a save replaces
// the whole file with what is in memory.
CookieJar::CookieJar(std::filesystem::path file) : file_(std::move(file)) {}

// The result stays in the jar's directory, so the final rename does not cross file systems.
// "cookies.txt" gives "cookies.partial", and "jar.partial" gives "jar.partial.partial".
std::filesystem::path CookieJar::partial_path(const std::filesystem::path& file) {
  std::filesystem::path partial = file;
  partial.replace_extension("partial");
  // A jar that is itself named "*.partial" must not be written in place.
  if (partial == file) partial += ".partial";
  return partial;
}

// Returns nothing for cookies the format cannot hold: those without an expiry, those with a
// negative one, which the parser's digits-only rule would refuse, and those whose text contains a
// separator.
std::optional<std::string> cookie_file_line(const Cookie& c) {
  if (!c.expires || c.expires->seconds < 0) return std::nullopt;
  if (has_line_breaking(c.name) || has_line_breaking(c.value) || has_line_breaking(c.domain) ||
      has_line_breaking(c.path)) {
    return std::nullopt;
  }
  std::string flags;
  if (c.secure) flags += 's';
  if (c.http_only) flags += 'h';
  if (c.host_only) flags += 'o';
  std::string line;
  // The extra 32 bytes cover five tabs, the newline, up to 19 digits and three flags, 28 in all.
  line.reserve(c.name.size() + c.value.size() + c.domain.size() + c.path.size() + 32);
  line.append(c.name).append("\t").append(c.value).append("\t").append(c.domain).append("\t");
  line.append(c.path).append("\t").append(std::to_string(c.expires->seconds)).append("\t");
  line.append(flags).append("\n");
  return line;
}

// Accepts exactly six fields, so five tabs. The value and the flags may be empty, but the last tab
// must still be there.
std::optional<Cookie> parse_cookie_file_line(std::string_view line) {
  std::string_view fields[6];
  std::size_t count = 0;
  while (true) {
    const auto tab = line.find('\t');
    if (count == 6) return std::nullopt;  // too many fields
    fields[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (count != 6) return std::nullopt;
  const auto [name, value, domain, path, expires, flags] =
      std::tie(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
  if (name.empty() || domain.empty() || !path.starts_with('/')) return std::nullopt;
  if (name.find('\r') != std::string_view::npos || value.find('\r') != std::string_view::npos ||
      domain.find('\r') != std::string_view::npos || path.find('\r') != std::string_view::npos) {
    return std::nullopt;
  }
  if (text::ascii_lower(domain) != domain) return std::nullopt;

  std::int64_t seconds = 0;
  if (expires.empty() || expires.size() > 19) return std::nullopt;
  for (const char ch : expires) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int digit = ch - '0';
    // Tests before multiplying, so seconds cannot overflow. With 922337203685477580 read so far, a
    // final 7 gives the largest 64-bit value and passes, while an 8 is refused.
    if (seconds > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }

  Cookie cookie;
  // The flags come in the fixed order s, h, o, each at most once.
  std::string_view f = flags;
  if (f.starts_with('s')) {
    cookie.secure = true;
    f.remove_prefix(1);
  }
  if (f.starts_with('h')) {
    cookie.http_only = true;
    f.remove_prefix(1);
  }
  if (f.starts_with('o')) {
    cookie.host_only = true;
    f.remove_prefix(1);
  }
  if (!f.empty()) return std::nullopt;

  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.domain = std::string(domain);
  cookie.path = std::string(path);
  cookie.expires = UnixTime{seconds, 0};
  return cookie;
}

// Always returns a jar, empty if the file is missing or unreadable. A damaged line is skipped
// without losing the others, and the list needs no lock because no one else has the jar yet.
std::shared_ptr<CookieJar> CookieJar::open(std::filesystem::path file, UnixTime now) {
  auto jar = std::make_shared<CookieJar>(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      log::warn(kTarget, "cannot read the cookie jar {}; starting empty", file.string());
    }
    return jar;
  }
  std::string line;
  std::size_t number = 0;
  std::size_t skipped = 0;
  while (std::getline(in, line)) {
    ++number;
    auto cookie = parse_cookie_file_line(line);
    if (!cookie) {
      ++skipped;
      log::warn(kTarget, "skipping damaged line {} of the cookie jar {}", number, file.string());
      continue;
    }
    if (expired(*cookie, now)) continue;
    auto& list = jar->cookies_;
    const auto same =
        std::ranges::find_if(list, [&](const Cookie& c) { return same_identity(c, *cookie); });
    if (same != list.end()) {
      // A later line replaces an earlier one with the same identity but keeps its creation number,
      // which header_for uses for ordering.
      cookie->creation = same->creation;
      list.erase(same);
    } else {
      cookie->creation = jar->next_creation_++;
    }
    list.push_back(std::move(*cookie));
  }
  if (skipped > 0) {
    log::debug(kTarget, "{} of {} cookie jar lines skipped", skipped, number);
  }
  return jar;
}

std::size_t CookieJar::store_response(std::string_view url,
                                      std::span<const std::string> set_cookie_values,
                                      UnixTime now) {
  const auto parsed = Url::parse(url);
  return parsed ? store_response(*parsed, set_cookie_values, now) : 0;
}

// Returns how many headers parsed, including those that merely delete a cookie. Only a nonzero
// count triggers a save.
std::size_t CookieJar::store_response(const Url& url,
                                      std::span<const std::string> set_cookie_values,
                                      UnixTime now) {
  std::size_t accepted = 0;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& header : set_cookie_values) {
      auto cookie = parse_set_cookie(url, header, now);
      if (!cookie) continue;
      ++accepted;
      const auto same = std::ranges::find_if(
          cookies_, [&](const Cookie& c) { return same_identity(c, *cookie); });
      if (same != cookies_.end()) {
        cookie->creation = same->creation;
        cookies_.erase(same);
      } else {
        cookie->creation = next_creation_++;
      }
      // An already expired cookie has removed its stored namesake above and is not added back,
      // which is how a server deletes a cookie.
      if (!expired(*cookie, now)) cookies_.push_back(std::move(*cookie));
    }
    std::erase_if(cookies_, [&](const Cookie& c) { return expired(c, now); });
  }
  // Runs after the list lock is released, because save calls file_text, which takes that lock
  // itself.
  if (accepted > 0) save();
  return accepted;
}

std::optional<std::string> CookieJar::header_for(std::string_view url, UnixTime now) const {
  const auto parsed = Url::parse(url);
  return parsed ? header_for(*parsed, now) : std::nullopt;
}

std::optional<std::string> CookieJar::header_for(const Url& url, UnixTime now) const {
  if (url.host().empty()) return std::nullopt;
  const bool secure = url.scheme() == "https" || url.scheme() == "wss";
  std::vector<const Cookie*> matching;
  // Held until the header is built, since matching points into cookies_ and a concurrent store
  // could invalidate those pointers.
  std::unique_lock lock(mutex_);
  for (const Cookie& c : cookies_) {
    if (cookie_matches(c, now, secure, url.host(), url.path())) matching.push_back(&c);
  }
  if (matching.empty()) return std::nullopt;
  // Longer paths come first, then older cookies. A "/docs" cookie created fourth precedes two "/"
  // cookies, which follow in creation order.
  std::ranges::stable_sort(matching, [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation < b->creation;
  });
  std::string header;
  for (const Cookie* c : matching) {
    if (!header.empty()) header += "; ";
    header.append(c->name).append("=").append(c->value);
  }
  return header;
}

std::optional<std::string> cookie_header(const CookieJar& jar, const Url& url) {
  return jar.header_for(url);
}

std::optional<std::string> CookieJar::cookie_header(const Url& url) {
  return header_for(url);
}

void CookieJar::store_response_cookies(const Url& url, const std::vector<std::string>& set_cookie) {
  store_response(url, set_cookie, UnixTime::now());
}

std::vector<Cookie> CookieJar::cookies() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

std::string CookieJar::file_text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const Cookie& c : cookies_) {
    if (auto line = cookie_file_line(c)) text += *line;
  }
  return text;
}

// Writes a full snapshot to the temporary file and renames it over the jar, so a failed write
// leaves the previous jar in place. Without a file path it does nothing.
void CookieJar::save() const {
  if (!file_) return;
  // Held from snapshot to rename; otherwise two saves could write the same temporary file, or an
  // older snapshot could replace a newer one.
  std::lock_guard save_lock(save_mutex_);
  const std::string text = file_text();
  const std::filesystem::path& target = *file_;
  create_private_directories(target.parent_path());
  const std::filesystem::path partial = partial_path(target);

  // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, rather than
  // truncating the link's target.
  const int fd =
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::warn(kTarget, "cannot write the cookie jar {}: {}", partial.string(),
              std::strerror(errno));
    return;
  }
  // An older temporary file keeps its mode through O_TRUNC; the jar is its owner's alone.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  // Saved now because close may overwrite errno before the warning is logged.
  const int saved_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    log::warn(kTarget, "cannot write the cookie jar {}: {}", partial.string(),
              std::strerror(saved_errno));
    ::unlink(partial.c_str());
    return;
  }
  // Reached only after fsync and close succeed, so the jar's name never moves to a file whose
  // write reported an error.
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    log::warn(kTarget, "cannot replace the cookie jar {}: {}", target.string(),
              std::strerror(errno));
    ::unlink(partial.c_str());
  }
}

}  // namespace lumo::http
