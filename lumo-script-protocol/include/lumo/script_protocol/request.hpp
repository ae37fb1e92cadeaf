#pragma once
// The automation connection's lines: each request line holds the token and one step; each reply
// line is one compact JSON object with its keys in a fixed order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/script_protocol/step.hpp"

namespace lumo::script::protocol {

// One request: the shared token and the step to run.
struct Request {
  std::string token;
  Step step;

  // Reads one request line. White space (Unicode White_Space, so a trailing "\r" too) is trimmed
  // from both ends; the rest must be exactly one JSON object {"token": ..., "step": ...} (other
  // keys are ignored) or the array [token, step]. Errors are the reader's texts with " at line L
  // column C"; the caller answers them with "bad request: " + the text.
  [[nodiscard]] static std::expected<Request, std::string> from_line(std::string_view line);

  // The request as one compact JSON line without the line feed, for drivers and tests.
  [[nodiscard]] std::string to_line() const;

  friend bool operator==(const Request&, const Request&) = default;
};

// How a step involved a declared element; written by name.
enum class EvidenceClass : std::uint8_t { Interaction, Assertion, Observed, Negative };

// "interaction", "assertion", "observed", "negative".
[[nodiscard]] std::string_view evidence_class_name(EvidenceClass evidence_class);

// Which declared element family a step touched, and how.
struct IdEvidence {
  std::string family;
  EvidenceClass evidence_class = EvidenceClass::Interaction;
  friend bool operator==(const IdEvidence&, const IdEvidence&) = default;
};

// One memory measurement; `bytes` is none when the measurement failed.
struct MemorySample {
  std::optional<std::uint64_t> bytes;
  std::string metric;
  friend bool operator==(const MemorySample&, const MemorySample&) = default;
};

// The answer to one request (or one memory-watch sample).
struct Reply {
  std::vector<IdEvidence> id_evidence;
  bool ok = false;
  std::optional<std::string> error;
  bool retryable = false;
  std::optional<std::string> png_base64;  // standard alphabet, "=" padding
  bool screenshot_unsupported = false;
  std::optional<std::uint32_t> capture_revision;
  std::optional<bool> fast_animations;
  std::optional<nlohmann::json> data;  // a present JSON null is written as null
  std::optional<MemorySample> memory_sample;
  bool main_thread_stalled = false;
  bool fast_retry = false;  // in memory only: the bridge retries after a shorter pause

  [[nodiscard]] static Reply success();
  [[nodiscard]] static Reply failure(std::string error, bool retryable);
  // A failure (not retryable) telling that the UI thread did not answer in time.
  [[nodiscard]] static Reply stalled(std::string error);
  // The retryable failure "the app is still starting".
  [[nodiscard]] static Reply not_ready();
  [[nodiscard]] static Reply sample(MemorySample sample);

  // The compact JSON line, keys in the fixed order, ending in "\n". A reply that cannot be written
  // as JSON (a text that is not UTF-8) gives {"ok":false} instead.
  [[nodiscard]] std::string to_line() const;

  friend bool operator==(const Reply&, const Reply&) = default;
};

}  // namespace lumo::script::protocol
