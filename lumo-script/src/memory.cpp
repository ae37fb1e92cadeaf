// The `memory_usage` step's measurement and sentence.
#include "memory.hpp"

#include <nlohmann/json.hpp>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/lifecycle.hpp"

namespace lumo::script {

// Divides by a million and not by 1048576, so 1048576 bytes read "1.05".
std::string megabytes_text(std::uint64_t bytes) {
  return lumo::format("{:.2f}", static_cast<double>(bytes) / 1'000'000.0);
}

Reply memory_report_for(std::optional<std::uint64_t> resident_bytes,
                        std::optional<std::uint64_t> limit_bytes) {
  const std::string amount =
      resident_bytes
          ? lumo::format("{} MB ({} bytes)", megabytes_text(*resident_bytes), *resident_bytes)
          : std::string("unavailable");
  std::string message = lumo::format("Memory usage: {} [{}]", amount, kResidentSetMetric);
  if (limit_bytes) {
    message += lumo::format("; limit {} MB ({} bytes)", megabytes_text(*limit_bytes), *limit_bytes);
  }
  std::optional<std::string> error;
  if (!resident_bytes) {
    // A failed measurement is an error even when no limit was given.
    error = message + "; cannot measure current app memory";
  } else if (limit_bytes && *resident_bytes > *limit_bytes) {
    // A size equal to the limit passes. With a limit of 2000000, a size of 2000001 fails although
    // both read "2.00 MB", which is why the sentence also gives the bytes.
    error = message + "; exceeds limit";
  }
  log::info("lumo_script::memory", "{}", message);

  nlohmann::json data = nlohmann::json::object();
  // Unknown values are sent as null, so the member is there in every reply.
  data["bytes"] = resident_bytes ? nlohmann::json(*resident_bytes) : nlohmann::json(nullptr);
  data["limit_bytes"] = limit_bytes ? nlohmann::json(*limit_bytes) : nlohmann::json(nullptr);
  data["message"] = message;
  data["metric"] = kResidentSetMetric;
  Reply reply = error ? Reply::failure(std::move(*error), false) : Reply::success();
  // Set after the reply is chosen, so a failure carries the figures too; its "message" lacks the
  // ending added to the error.
  reply.data = std::move(data);
  return reply;
}

Reply memory_report(std::optional<std::uint64_t> limit_bytes) {
  return memory_report_for(core::memory_profile::resident_bytes(), limit_bytes);
}

}  // namespace lumo::script
