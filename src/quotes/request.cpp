/*
 * Forms the request URL of a chart load, words its failures, and decides the steps of a proxied
 * load without doing any I/O or sleeping itself. A symbol becomes a chart URL, the proxy template
 * may rewrite it, and the result can be checked before anything is sent. A proxied load enters
 * through at_gate, then alternates between after_fetch and after_pause until it is done, holding
 * its place at the gate across the pauses as well. The gate and the deadline setting are kept per
 * thread, so neither needs a lock.
 */
#include "quotes/request.hpp"

#include <algorithm>
#include <cstdlib>

#include "lumo/base/format.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/http/types.hpp"
#include "lumo/http/url.hpp"

namespace tickora::quotes {
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the worst case, so the string does not grow again.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half of the byte comes first: "=" is 0x3D, which gives "3", then "D". A signed
      // char could give a negative index here.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string chart_url(std::string_view symbol) {
  std::string url(CHART_BASE);
  url += percent_encode(symbol);
  url += CHART_QUERY;
  return url;
}

std::string proxied(std::string_view proxy_template, std::string_view url) {
  const std::string_view tpl = lumo::text::trim_unicode(proxy_template);
  if (tpl.empty()) return std::string(url);
  if (tpl.find("%p") != std::string_view::npos) {
    // For the chart URL of SPY, "%p" stands for "v8/finance/chart/SPY?range=2y&interval=1d". A URL
    // with no slash after its host gives an empty path.
    std::string_view rest = url;
    if (std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
      rest.remove_prefix(scheme + 3);
    }
    std::size_t slash = rest.find('/');
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    return lumo::text::replace_all(tpl, "%p", path);
  }
  // Encoding the whole URL keeps its own "?" and "&" from being read as part of the proxy's query.
  if (tpl.find("%u") != std::string_view::npos)
    return lumo::text::replace_all(tpl, "%u", percent_encode(url));
  return std::string(tpl) + std::string(url);
}

std::optional<std::string> unusable_url(std::string_view url) {
  namespace http = lumo::http;
  const std::string_view trimmed = lumo::text::trim_unicode(url);
  // The cast matters: bytes of non-ASCII text would be negative as signed char and count as
  // control characters.
  const bool raw_space_or_control = std::ranges::any_of(trimmed, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
  std::optional<http::Url> parsed;
  if (!raw_space_or_control) parsed = http::Url::parse(trimmed);
  if (parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") &&
      !parsed->host().empty()) {
    return std::nullopt;
  }
  // The URL goes through without_userinfo before it enters the text, because a proxy template may
  // carry a user name and password.
  return transport_failure(http::HttpError::bad_url(http::without_userinfo(url)).message());
}

bool proxy_template_usable(std::string_view proxy_template) {
  // The symbol is only a sample; what is tested is the form the template gives to a chart URL.
  return !unusable_url(proxied(proxy_template, chart_url("SPY"))).has_value();
}

bool env_flag_value(const char* value) {
  // The null check must come first, since the text functions need a real string. Words such as
  // "no" or "off" count as true.
  if (value == nullptr || !lumo::utf8::valid(value)) return false;
  std::string_view text(value);
  return !(text.empty() || text == "0" || lumo::text::ascii_iequals(text, "false"));
}

bool env_flag(const char* name) {
  return env_flag_value(std::getenv(name));
}

DataSource data_source_for(bool demo_preference) {
  return select_data_source(env_flag("TICKORA_MOCK"), demo_preference, env_flag("TICKORA_DEMO"));
}

std::string transport_failure(std::string_view error_text) {
  return lumo::format("request failed: {}", error_text);
}

std::expected<std::string, std::string> response_outcome(std::uint16_t status,
                                                         std::string_view body) {
  // The body of a refused response is dropped, even if it holds a chart error document.
  if (status < 200 || status > 299)
    return std::unexpected(lumo::format("request failed: HTTP {}", status));
  return lumo::utf8::to_valid_lossy(body);
}

ProxyGate::Slot& ProxyGate::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // The place already held goes back before the other is taken over; otherwise the gate would
    // count it for ever. The other slot is left empty, so its destructor gives nothing back.
    release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void ProxyGate::Slot::release() {
  if (gate_ != nullptr && gate_->in_flight_ > 0) --gate_->in_flight_;  // never below 0
  // Forgetting the gate makes a second release do nothing, so the destructor may follow an
  // explicit call.
  gate_ = nullptr;
}

std::optional<ProxyGate::Slot> ProxyGate::try_enter() {
  if (in_flight_ >= MAX_PROXIED_IN_FLIGHT) return std::nullopt;
  ++in_flight_;
  // The slot keeps a plain pointer, so the gate must outlive it.
  return Slot(this);
}

namespace {
thread_local std::chrono::milliseconds this_thread_deadline = EXCHANGE_DEADLINE;
}  // namespace

std::chrono::milliseconds exchange_deadline() {
  return this_thread_deadline;
}

void set_exchange_deadline(std::chrono::milliseconds deadline) {
  this_thread_deadline = deadline;
}

ProxyGate& proxy_gate() {
  thread_local ProxyGate gate;
  return gate;
}

std::string load_timed_out() {
  return transport_failure(lumo::http::HttpError::timed_out().message());
}

ProxiedLoad::Step ProxiedLoad::at_gate(std::uint64_t generation, std::chrono::milliseconds now) {
  // Checked before a place is taken, so a superseded load leaves the gate to the others.
  if (generation != start_generation_) return finish(std::unexpected(std::string(SUPERSEDED)));
  slot_ = gate_->try_enter();
  if (!slot_) return WaitGate{GATE_POLL};
  attempt_ = 0;
  end_ = now + deadline_;
  return Fetch{attempt_, PROXIED_TIMEOUT, deadline_};
}

ProxiedLoad::Step ProxiedLoad::after_fetch(std::expected<std::string, std::string> outcome,
                                           std::uint64_t generation, std::chrono::milliseconds now,
                                           bool retryable) {
  // The order of these tests decides the outcome: a body that arrived is delivered even if the
  // generation has changed, while a failure in a changed generation becomes "superseded" and hides
  // its own error.
  if (outcome) return finish(std::move(outcome));
  if (generation != start_generation_) return finish(std::unexpected(std::string(SUPERSEDED)));
  // attempt_ counts from 0, so the fifth attempt (4 + 1 >= 5) is the last, and its own error is
  // returned.
  if (!retryable || attempt_ + 1 >= PROXIED_ATTEMPTS) return finish(std::move(outcome));
  // The next attempt would start with nothing left of the load's time.
  const std::chrono::milliseconds pause = retry_pause(attempt_);
  // After attempt 2 the pause is 1800 ms; with 1700 ms left the load ends here, and the time-out's
  // text replaces the attempt's error.
  if (end_ - now <= pause) return timed_out();
  return Pause{pause};
}

ProxiedLoad::Step ProxiedLoad::after_pause(std::chrono::milliseconds now) {
  // A pause that overslept past the end starts no attempt.
  if (now >= end_) return timed_out();
  ++attempt_;
  // The connect time-out stays the same for each attempt, while the time left shrinks and can
  // become the shorter of the two.
  return Fetch{attempt_, PROXIED_TIMEOUT, end_ - now};
}

ProxiedLoad::Step ProxiedLoad::finish(std::expected<std::string, std::string> outcome) {
  // Every ending passes through here, so the place is free before the driver sees Done, even if
  // the load object lives on.
  slot_.reset();
  return Done{std::move(outcome)};
}

ProxiedLoad::Step ProxiedLoad::timed_out() {
  return finish(std::unexpected(load_timed_out()));
}

}  // namespace tickora::quotes
