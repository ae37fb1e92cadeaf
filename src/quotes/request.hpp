#pragma once
// The chart request: its URL, user agent and time-outs, the proxy template, the data-source choice,
// the outcome texts of a fetch, and the rules of proxied loads (the two-place gate and the attempt
// schedule).
//
// Everything here is plain logic; the load task drives it with the HTTP client and sleeps.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tickora::quotes {

// The quote service's chart endpoint (a build setting); the path ends with "/v8/finance/chart/".
inline constexpr std::string_view CHART_BASE = "https://query1.finance.yahoo.com/v8/finance/chart/";
inline constexpr std::string_view CHART_QUERY = "?range=2y&interval=1d";
// "Tickora/0.1.7 (+" followed by the framework's web-site address (a build setting) and ")".
inline constexpr std::string_view USER_AGENT = "Tickora/0.1.7 (+https://lumo.tickora.app)";

// The request's connect time-out, which the transport also uses as its stall window.
inline constexpr std::chrono::seconds DIRECT_TIMEOUT{15};   // direct and mock requests
inline constexpr std::chrono::seconds PROXIED_TIMEOUT{25};  // each proxied attempt
// Every quote load also ends at a deadline counted from the start of its first attempt: a server
// that trickles its answer never stalls long enough for the stall window, and would otherwise hold
// its load (and a proxied place) for ever. Each attempt's exchange is given the time left to that
// end; at the end the exchange running fails as a time-out, no further attempt starts and the load
// fails, so that the next queued load starts.
inline constexpr std::chrono::seconds EXCHANGE_DEADLINE{60};

// The deadline of the quote loads this thread starts: EXCHANGE_DEADLINE until changed.
[[nodiscard]] std::chrono::milliseconds exchange_deadline();
// Changes it for the loads this thread starts from now on (tests shorten it).
void set_exchange_deadline(std::chrono::milliseconds deadline);

// Bytes of A-Z, a-z, 0-9, "-", ".", "_", "~" stay; every other byte becomes "%XX" (upper-case hex).
[[nodiscard]] std::string percent_encode(std::string_view text);

// CHART_BASE + percent-encoded symbol + CHART_QUERY.
[[nodiscard]] std::string chart_url(std::string_view symbol);

// Applies the proxy template to `url`. The template is trimmed; empty returns the URL unchanged
// (direct). With "%p": every "%p" becomes the URL's path and query without the leading "/" (a "%u"
// beside it stays). Otherwise with "%u": every "%u" becomes the whole URL percent-encoded.
// Otherwise the template is a prefix.
[[nodiscard]] std::string proxied(std::string_view proxy_template, std::string_view url);

// The failure of a request to `url` that cannot be sent at all ("request failed: bad url: ..."):
// text that is not an absolute http or https URL with a host, as the HTTP client reads it. None
// for a URL the client takes. Retrying such a URL cannot help, so a load fails with it at once.
[[nodiscard]] std::optional<std::string> unusable_url(std::string_view url);
// Whether the proxy template forms a URL the client takes (an empty template, direct, does).
[[nodiscard]] bool proxy_template_usable(std::string_view proxy_template);

// A flag variable's value: unset, not UTF-8, empty, "0" or "false" in any ASCII case -> false;
// anything else -> true.
[[nodiscard]] bool env_flag_value(const char* value);
// The same for the variable `name`, read at every call.
[[nodiscard]] bool env_flag(const char* name);

enum class DataSource : std::uint8_t { Mock = 0, Demo = 1, Live = 2 };

// Mock when the mock flag is on; else Demo when the preference or the demo flag is on; else Live.
[[nodiscard]] constexpr DataSource select_data_source(bool mock_flag, bool demo_preference,
                                                      bool demo_flag) {
  if (mock_flag) return DataSource::Mock;
  if (demo_preference || demo_flag) return DataSource::Demo;
  return DataSource::Live;
}
// The same with TICKORA_MOCK and TICKORA_DEMO read from the environment.
[[nodiscard]] DataSource data_source_for(bool demo_preference);

// "request failed: " + the HTTP client's error text.
[[nodiscard]] std::string transport_failure(std::string_view error_text);
// A response's outcome: "request failed: HTTP {status}" outside 200..299, else the body decoded as
// UTF-8 with ill-formed sequences replaced by U+FFFD.
[[nodiscard]] std::expected<std::string, std::string> response_outcome(std::uint16_t status,
                                                                       std::string_view body);

// Proxied loads
// --------------------------------------------------------------------------------------

inline constexpr unsigned MAX_PROXIED_IN_FLIGHT = 2;
inline constexpr unsigned PROXIED_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds GATE_POLL{150};
inline constexpr std::string_view SUPERSEDED = "superseded";

// The pause after failed attempt `attempt` (0-based): 600, 1200, 1800, 2400 ms.
[[nodiscard]] constexpr std::chrono::milliseconds retry_pause(unsigned attempt) {
  return std::chrono::milliseconds(600 * (attempt + 1));
}

// Counts proxied loads inside their attempt loop, at most MAX_PROXIED_IN_FLIGHT. A place is held by
// a `Slot`, which gives it back when destroyed, so a load dropped anywhere in its loop frees its
// place.
class ProxyGate {
 public:
  class Slot {
   public:
    Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    void release();

   private:
    friend class ProxyGate;
    explicit Slot(ProxyGate* gate) : gate_(gate) {}
    ProxyGate* gate_;
  };

  ProxyGate() = default;
  ProxyGate(const ProxyGate&) = delete;
  ProxyGate& operator=(const ProxyGate&) = delete;

  // A place when fewer than MAX_PROXIED_IN_FLIGHT are taken.
  [[nodiscard]] std::optional<Slot> try_enter();
  [[nodiscard]] unsigned in_flight() const { return in_flight_; }

 private:
  unsigned in_flight_ = 0;
};

// This thread's gate (the UI thread's, in the application).
[[nodiscard]] ProxyGate& proxy_gate();

// One proxied load as a state machine. The driver performs each returned step and reports back,
// with the time of its monotonic clock at each report (`now`, from any fixed origin):
//
//   WaitGate --(sleep GATE_POLL)--> at_gate
//   Fetch    --(fetch the proxied URL with `timeout`, the exchange bounded by `time_left`)-->
//            after_fetch
//   Pause    --(sleep `delay`)--> after_pause
//   Done     the body, the last attempt's error text, the time-out, or "superseded"
//
// `generation` is the store's refresh generation at the time of each call; a change from the one
// the load started with ends it as superseded, before the gate or after a failed attempt. A failure
// that another attempt cannot change (`retryable` false) ends the load at once with its error.
//
// The load's deadline runs from the moment it takes its place for the first attempt (waiting at the
// gate does not count). No attempt and no pause starts once the time left is no longer than the
// pause before the next attempt (or has run out): the load then ends with the time-out's text and
// gives its place back.
class ProxiedLoad {
 public:
  struct WaitGate {
    std::chrono::milliseconds delay;
  };
  struct Fetch {
    unsigned attempt;
    std::chrono::seconds timeout;
    std::chrono::milliseconds time_left;  // to the load's end: the exchange's own deadline
  };
  struct Pause {
    std::chrono::milliseconds delay;
  };
  struct Done {
    std::expected<std::string, std::string> outcome;
  };
  using Step = std::variant<WaitGate, Fetch, Pause, Done>;

  ProxiedLoad(ProxyGate& gate, std::uint64_t start_generation,
              std::chrono::milliseconds deadline = EXCHANGE_DEADLINE)
      : gate_(&gate), start_generation_(start_generation), deadline_(deadline) {}

  [[nodiscard]] Step at_gate(std::uint64_t generation, std::chrono::milliseconds now);
  [[nodiscard]] Step after_fetch(std::expected<std::string, std::string> outcome,
                                 std::uint64_t generation, std::chrono::milliseconds now,
                                 bool retryable = true);
  [[nodiscard]] Step after_pause(std::chrono::milliseconds now);

  [[nodiscard]] bool holds_place() const { return slot_.has_value(); }

 private:
  Step finish(std::expected<std::string, std::string> outcome);
  Step timed_out();

  ProxyGate* gate_;
  std::uint64_t start_generation_;
  std::chrono::milliseconds deadline_;
  std::chrono::milliseconds end_{};  // set when the first attempt starts
  std::optional<ProxyGate::Slot> slot_;
  unsigned attempt_ = 0;
};

// The text of a load that ran into its deadline: the client's time-out, "request failed: request
// timed out".
[[nodiscard]] std::string load_timed_out();

}  // namespace tickora::quotes
