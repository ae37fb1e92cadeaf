/*
 * Pins the wire form of both directions: a request line read into a token and a step, and a reply
 * written as one JSON line. Request rows fold success and failure into one string, so a table can
 * list accepted lines beside exact error texts. A request is also written and read back to show
 * that its writer and reader agree. Replies are compared byte for byte, which fixes key order,
 * spacing, left-out keys and the final newline.
 */
#include "lumo/script_protocol/request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumo::script::protocol {
namespace {

using nlohmann::json;

TEST(RequestLine, ReadsTokenAndStep) {
  struct Case {
    std::string_view line;
    std::string expected;  // token + " " + written step, or the exact error
  };
  // Positions sit where the reader notices the error: a missing token is known only at the closing
  // brace, column 22 of a 22-character line. The step's own missing id is reported at the step's
  // brace, column 32, not at the request's, column 33. The UTF-8 refusals carry no position.
  const Case cases[] = {
      {R"({"token":"s3cret","step":{"op":"undo"}})", R"(s3cret {"op":"undo"})"},
      {R"({"step":["tap","ok"],"id":7,"token":"t"})",
       R"(t {"at":null,"id":"ok","if_present":false,"modifiers":[],"op":"tap","repeat":null})"},
      {R"(["t",{"op":"wait_idle"}])", R"(t {"op":"wait_idle"})"},
      {" \t{\"token\":\"t\",\"step\":{\"op\":\"tests\"}}\r", R"(t {"op":"tests"})"},
      {"\xE2\x80\xA8{\"token\":\"t\",\"step\":[\"redo\"]}\xC2\xA0", R"(t {"op":"redo"})"},
      {R"({"step":{"op":"undo"}})", "missing field `token` at line 1 column 22"},
      {R"({"token":"t"})", "missing field `step` at line 1 column 13"},
      {R"({"token":"t","token":"u","step":["undo"]})",
       "duplicate field `token` at line 1 column 20"},
      {R"({"token":"t","step":["undo"],"step":["undo"]})",
       "duplicate field `step` at line 1 column 35"},
      {R"({"token":5,"step":["undo"]})",
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"(["t"])", "invalid length 1, expected struct Request with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Request with 2 elements at line 1 column 2"},
      {R"(["t",["undo"],3])",
       "invalid length 3, expected struct Request with 2 elements at line 1 column 16"},
      {R"("t")", "invalid type: string \"t\", expected struct Request at line 1 column 3"},
      {R"({"token":"t","step":{"op":"dialog_mode","mode":"Scripted"}})",
       "unknown variant `Scripted`, expected `native` or `scripted` at line 1 column 58"},
      {R"({"token":"t","step":{"op":"tap"}})", "missing field `id` at line 1 column 32"},
      // The step's error surfaces where it is met, before a later missing token.
      {R"({"step":{"op":"tap"}})", "missing field `id` at line 1 column 20"},
      {R"({"token":"t","step":["undo"]} {})", "trailing characters at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
      // Bytes that are not UTF-8 are refused, never trimmed as white space or read as text.
      {"\x85{\"token\":\"t\",\"step\":[\"redo\"]}", "request line is not UTF-8"},
      {"{\"token\":\"t\",\"step\":[\"redo\"]}\xA0", "request line is not UTF-8"},
      {"\xC0\xA0{\"token\":\"t\",\"step\":[\"redo\"]}", "request line is not UTF-8"},
      {"{\"token\":\"t\xFF\",\"step\":[\"redo\"]}", "request line is not UTF-8"},
      {"{\"token\":\"t\",\"step\":[\"redo\"]}\xE2\x80", "request line is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    auto request = Request::from_line(c.line);
    // A result and an error share one string, so a line that is wrongly accepted shows up as a
    // mismatch with the expected error text.
    std::string got =
        request ? request->token + " " + request->step.serialize().dump() : request.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RequestLine, WritesALineThatReadsBack) {
  // The quote in the token must be escaped on writing, or it would end the string early and the
  // line would not read back.
  Request request{"tok\"en", steps::Drag{.id = "h", .from = {0, 0}, .to = {3.5, -1}}};
  std::string line = request.to_line();
  // The line carries no newline of its own, unlike a written reply, which ends in one.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  auto back = Request::from_line(line);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, request);
}

TEST(ReplyLine, KeysInFixedOrderWithOmissions) {
  Reply on_ui_thread = Reply::success();
  // A flag set to false is still written, while one that was not set is left out, as the plain
  // success row shows.
  on_ui_thread.fast_animations = false;

  // The quote, newline and control byte must come out escaped, since a raw newline would split the
  // reply in two; é stays as it is.
  Reply full = Reply::failure("bad \"x\"\n\x01 é", true);
  full.id_evidence = {{"wl_row", EvidenceClass::Interaction},
                      {"price_chart", EvidenceClass::Negative}};
  full.png_base64 = "iVBORw0KGgo=";
  full.screenshot_unsupported = true;
  full.capture_revision = 4294967295u;
  full.fast_animations = true;
  // nlohmann::json keeps object members sorted by name, so a comes out before b although b is
  // given first; 2.0 keeps its fraction and stays a float.
  full.data = json{{"b", 1}, {"a", {2.0, 0.1, -3, nullptr}}};
  // A sample without a byte count still writes the bytes key, as null.
  full.memory_sample = MemorySample{std::nullopt, "resident_set"};
  full.main_thread_stalled = true;
  full.fast_retry = true;  // never written

  Reply null_data = Reply::success();
  // Data set to null is written as null, which a reader can tell from no data at all.
  null_data.data = json(nullptr);

  // A lone 0xFF byte is not UTF-8 and cannot stand in JSON text, so the whole reply shrinks to
  // ok:false, without even the retryable key.
  Reply not_utf8 = Reply::failure("\xff", false);

  struct Case {
    std::string_view name;
    Reply reply;
    std::string_view line;
  };
  const Case cases[] = {
      {"success", Reply::success(),
       "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false}\n"},
      {"ui thread", on_ui_thread,
       "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false,\"fast_animations\":"
       "false}\n"},
      {"not ready", Reply::not_ready(),
       "{\"ok\":false,\"error\":\"the app is still starting\",\"retryable\":true,"
       "\"screenshot_unsupported\":false}\n"},
      {"sample", Reply::sample({104857600, "resident_set"}),
       "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false,"
       "\"memory_sample\":{\"bytes\":104857600,\"metric\":\"resident_set\"}}\n"},
      {"stall",
       Reply::stalled("main thread did not respond within 30s — raise "
                      "LUMO_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow"),
       "{\"ok\":false,\"error\":\"main thread did not respond within 30s — raise "
       "LUMO_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow\",\"retryable\":false,"
       "\"screenshot_unsupported\":false,\"main_thread_stalled\":true}\n"},
      {"full", full,
       "{\"id_evidence\":[{\"family\":\"wl_row\",\"class\":\"interaction\"},"
       "{\"family\":\"price_chart\",\"class\":\"negative\"}],\"ok\":false,"
       "\"error\":\"bad \\\"x\\\"\\n\\u0001 é\",\"retryable\":true,\"png_base64\":\"iVBORw0KGgo=\","
       "\"screenshot_unsupported\":true,\"capture_revision\":4294967295,\"fast_animations\":true,"
       "\"data\":{\"a\":[2.0,0.1,-3,null],\"b\":1},"
       "\"memory_sample\":{\"bytes\":null,\"metric\":\"resident_set\"},"
       "\"main_thread_stalled\":true}\n"},
      {"null data", null_data,
       "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false,\"data\":null}\n"},
      {"not utf-8", not_utf8, "{\"ok\":false}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.reply.to_line(), c.line);
  }
}

}  // namespace
}  // namespace lumo::script::protocol
