/*
 * Reads request lines and writes request and reply lines as single-line JSON. An incoming line
 * passes through UTF-8 validation, trimming, the strict parser and read_request, which hands the
 * step to the step reader. Replies are assembled by hand in a fixed field order, with fallback
 * text if a string cannot be encoded. The Reply factories set up the common outcomes that to_line
 * then writes.
 */
#include "lumo/script_protocol/request.hpp"

#include <nlohmann/json.hpp>

#include "json_reader.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "step_reader.hpp"

namespace lumo::script::protocol {

namespace {

using detail::Position;
using detail::ReadError;
using detail::Value;

// Accepts an object with "token" and "step", or an array holding them in that order. Checks run in
// reading order, so the first problem met is the one reported, with its position.
std::expected<Request, ReadError> read_request(const Value& value) {
  auto invalid_type = [](const Value& found, std::string_view expected) {
    return std::unexpected(ReadError{
        "invalid type: " + detail::describe(found) + ", expected " + std::string(expected),
        found.end});
  };
  Request request;
  if (value.kind() == Value::Kind::Array) {
    std::size_t given = value.items().size();
    auto wrong_length = [&](std::size_t length, Position at) {
      return std::unexpected(ReadError{
          "invalid length " + std::to_string(length) + ", expected struct Request with 2 elements",
          at});
    };
    // The length is tested before each access to an element, so [] and ["t"] report lengths 0 and
    // 1 instead of reading past the end.
    if (given == 0) return wrong_length(0, value.end);
    if (value.items()[0].kind() != Value::Kind::String)
      return invalid_type(value.items()[0], "a string");
    request.token = value.items()[0].text();
    if (given == 1) return wrong_length(1, value.end);
    auto step = detail::read_step(value.items()[1]);
    if (!step) return std::unexpected(std::move(step.error()));
    request.step = std::move(*step);
    // Surplus elements are reported after the step is read, so an error inside the step takes
    // precedence.
    if (given > 2) return wrong_length(given, value.end);
    return request;
  }
  if (value.kind() != Value::Kind::Object) return invalid_type(value, "struct Request");
  bool have_token = false;
  bool have_step = false;
  // Members with other names are ignored. A repeated "token" or "step" is refused before its
  // second value is looked at.
  for (const auto& member : value.members()) {
    if (member.key == "token") {
      if (have_token) return std::unexpected(ReadError{"duplicate field `token`", member.key_end});
      have_token = true;
      if (member.value.kind() != Value::Kind::String) return invalid_type(member.value, "a string");
      request.token = member.value.text();
    } else if (member.key == "step") {
      if (have_step) return std::unexpected(ReadError{"duplicate field `step`", member.key_end});
      have_step = true;
      auto step = detail::read_step(member.value);
      if (!step) return std::unexpected(std::move(step.error()));
      request.step = std::move(*step);
    }
  }
  // Reached once the members present have been read, so a malformed step is reported ahead of a
  // missing token. If both are missing, the token is named.
  if (!have_token) return std::unexpected(ReadError{"missing field `token`", value.end});
  if (!have_step) return std::unexpected(ReadError{"missing field `step`", value.end});
  return request;
}

// Appends `text` as a JSON string; throws nlohmann's type_error when it is not UTF-8.
void put_string(std::string& out, std::string_view text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void put_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

}  // namespace

std::expected<Request, std::string> Request::from_line(std::string_view line) {
  // A request is UTF-8 text; other bytes are refused, never read as something else.
  if (!utf8::valid(line)) return std::unexpected(std::string("request line is not UTF-8"));
  // Trimming drops the line ending before parsing. Positions in error texts therefore count from
  // the trimmed text.
  auto value = lumo::json::parse(text::trim_unicode(line));
  if (!value) return std::unexpected(value.error().text());
  auto request = read_request(*value);
  if (!request) return std::unexpected(request.error().text());
  return std::move(*request);
}

std::string Request::to_line() const {
  nlohmann::json object = {{"token", token}, {"step", step.serialize()}};
  // Bytes that are not UTF-8 become replacement characters instead of throwing. No newline is
  // added here, unlike in Reply::to_line.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view evidence_class_name(EvidenceClass evidence_class) {
  switch (evidence_class) {
    case EvidenceClass::Interaction: return "interaction";
    case EvidenceClass::Assertion: return "assertion";
    case EvidenceClass::Observed: return "observed";
    case EvidenceClass::Negative: return "negative";
  }
  return "interaction";
}

Reply Reply::success() {
  Reply reply;
  reply.ok = true;
  return reply;
}

// Leaves ok at its initial value; stalled and not_ready build on this.
Reply Reply::failure(std::string error, bool retryable) {
  Reply reply;
  reply.error = std::move(error);
  reply.retryable = retryable;
  return reply;
}

// Marked as not retryable, in contrast to not_ready.
Reply Reply::stalled(std::string error) {
  Reply reply = failure(std::move(error), false);
  reply.main_thread_stalled = true;
  return reply;
}

Reply Reply::not_ready() {
  return failure("the app is still starting", true);
}

Reply Reply::sample(MemorySample sample) {
  Reply reply = success();
  reply.memory_sample = std::move(sample);
  return reply;
}

// Keeps a fixed field order, which a default nlohmann object would sort by key. Empty optionals
// and an empty id_evidence are left out, while ok, retryable and screenshot_unsupported are
// written even when false.
std::string Reply::to_line() const {
  try {
    std::string out = "{";
    if (!id_evidence.empty()) {
      out += "\"id_evidence\":[";
      for (std::size_t i = 0; i < id_evidence.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"family\":";
        put_string(out, id_evidence[i].family);
        out += ",\"class\":\"";
        // Class names are fixed plain words, so they go in without escaping; the family goes
        // through put_string.
        out += evidence_class_name(id_evidence[i].evidence_class);
        out += "\"}";
      }
      out += "],";
    }
    out += "\"ok\":";
    put_bool(out, ok);
    if (error) {
      out += ",\"error\":";
      put_string(out, *error);
    }
    out += ",\"retryable\":";
    put_bool(out, retryable);
    if (png_base64) {
      out += ",\"png_base64\":";
      put_string(out, *png_base64);
    }
    out += ",\"screenshot_unsupported\":";
    put_bool(out, screenshot_unsupported);
    if (capture_revision) out += ",\"capture_revision\":" + std::to_string(*capture_revision);
    if (fast_animations) {
      out += ",\"fast_animations\":";
      put_bool(out, *fast_animations);
    }
    if (data) {
      out += ",\"data\":";
      out += data->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    if (memory_sample) {
      out += ",\"memory_sample\":{\"bytes\":";
      // An absent byte count is written as null, so the metric still reaches the receiver.
      out += memory_sample->bytes ? std::to_string(*memory_sample->bytes) : "null";
      out += ",\"metric\":";
      put_string(out, memory_sample->metric);
      out += '}';
    }
    if (main_thread_stalled) out += ",\"main_thread_stalled\":true";
    out += "}\n";
    return out;
  } catch (const nlohmann::json::exception&) {
    // A string that is not UTF-8 makes the strict dump throw. The partly built text is dropped,
    // and the receiver still gets one complete JSON line.
    return "{\"ok\":false}\n";
  }
}

}  // namespace lumo::script::protocol
