// The step reader and writer. Every kind is described once, by a table of its fields (name, value
// type, presence); one generic object-form reader, one array-form reader and one writer run on
// those tables.

#include "lumo/script_protocol/step.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "json_reader.hpp"
#include "lumo/script_protocol/memory.hpp"
#include "step_reader.hpp"

namespace lumo::script::protocol {

namespace detail {
namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------------------------------------
// Value types of fields and their readers.

enum class Ty : std::uint8_t {
  Text,
  Bool,
  F64,
  U8,
  U32,
  U64,
  // The upper limit follows the platform's std::size_t.
  Usize,
  I64,
  Point,
  TextList,
  ArgMap,
  // Takes whatever value is given, null included.
  Json,
  // Read from a byte count or a text such as "500MB", but written back as a plain number.
  Memory,
  Dialog,
  Shots
};

// Enforced in three places: read_kind reports absent Required fields, read_member lets null clear
// an Optional, and write_kind leaves out a false DefaultIfTrue.
enum class Presence : std::uint8_t {
  Required,      // absent fails with "missing field"
  Optional,      // absent or null is none; none is written as null
  Default,       // absent takes the member's initial value; null is refused
  DefaultIfTrue  // as Default, but written only when true
};

template <class T>
using Result = std::expected<T, std::string>;

// Field readers return bare messages without a position; read_kind adds the end of the whole step
// to them.
std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string elements(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

Result<std::string> read_text(const Value& v) {
  if (v.kind() != Value::Kind::String) return std::unexpected(invalid_type(v, "a string"));
  return std::string(v.text());
}

Result<bool> read_bool(const Value& v) {
  if (v.kind() != Value::Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean();
}

// Whole numbers are accepted too, so 2 and 2.0 read alike. Integers beyond 2^53 may be rounded by
// the conversion.
Result<double> read_f64(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Unsigned: return static_cast<double>(v.unsigned_value());
    case Value::Kind::Signed: return static_cast<double>(v.signed_value());
    case Value::Kind::Float: return v.float_value();
    default: return std::unexpected(invalid_type(v, "f64"));
  }
}

// An integer within [min, max]; the word names the type in errors ("u32", "usize", ...).
template <class T>
Result<T> read_integer(const Value& v, std::string_view word) {
  // Held as 64-bit unsigned so that one comparison serves each target type: 255 for u8, 2^63 - 1
  // for i64.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (v.kind() == Value::Kind::Unsigned) {
    // For u8, 255 passes and 256 gives "invalid value: integer `256`, expected u8". A float such
    // as 2.0 falls through to the type error at the end instead.
    if (v.unsigned_value() > max) {
      return std::unexpected("invalid value: integer `" + std::to_string(v.unsigned_value()) +
                             "`, expected " + std::string(word));
    }
    return static_cast<T>(v.unsigned_value());
  }
  if (v.kind() == Value::Kind::Signed) {
    if constexpr (std::is_signed_v<T>) {
      // No lower bound is tested here. That holds because std::int64_t is the one signed type
      // read_as asks for; a narrower one would need its own check.
      return static_cast<T>(v.signed_value());
    } else {
      return std::unexpected("invalid value: integer `" + std::to_string(v.signed_value()) +
                             "`, expected " + std::string(word));
    }
  }
  return std::unexpected(invalid_type(v, word));
}

// Elements are read in order before surplus ones are counted: [1] fails with length 1, ["a"] with
// a type error on its first element, and [1, 2, 3] with length 3. A third element's type is not
// looked at.
Result<Point> read_point(const Value& v) {
  if (v.kind() != Value::Kind::Array)
    return std::unexpected(invalid_type(v, "an array of length 2"));
  double coordinates[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    if (i >= v.items().size()) {
      return std::unexpected(invalid_length(v.items().size(), "an array of length 2"));
    }
    auto coordinate = read_f64(v.items()[i]);
    if (!coordinate) return std::unexpected(coordinate.error());
    coordinates[i] = *coordinate;
  }
  if (v.items().size() > 2) {
    return std::unexpected(invalid_length(v.items().size(), "2 elements in sequence"));
  }
  return Point{coordinates[0], coordinates[1]};
}

Result<TextList> read_text_list(const Value& v) {
  if (v.kind() != Value::Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
  TextList list;
  list.reserve(v.items().size());
  for (const auto& item : v.items()) {
    auto text = read_text(item);
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

Result<ArgumentMap> read_arg_map(const Value& v) {
  if (v.kind() != Value::Kind::Object) return std::unexpected(invalid_type(v, "a map"));
  ArgumentMap map;
  for (const auto& member : v.members())
    map[member.key.str()] = to_json(member.value);  // later wins
  return map;
}

// A number is taken as bytes, and text goes to parse_memory_size, so 1000, "1000" and "1k" give
// the same result. Negative and floating point numbers get the generic mismatch text.
Result<std::uint64_t> read_memory(const Value& v) {
  if (v.kind() == Value::Kind::Unsigned) return v.unsigned_value();
  if (v.kind() == Value::Kind::String) {
    if (auto bytes = parse_memory_size(v.text())) return *bytes;
    return std::unexpected(
        std::string("memory size must be a non-negative whole byte count within u64, e.g. 500MB, "
                    "1G, or 512MiB"));
  }
  return std::unexpected(std::string("data did not match any variant of untagged enum Input"));
}

// An enumeration given as its name, or as a one-member object {name: null} or {name: {}}.
template <class E, std::size_t N>
Result<E> read_enum(const Value& v, const std::array<std::string_view, N>& names,
                    std::string_view expected_names) {
  std::string_view name;
  const Value* payload = nullptr;
  if (v.kind() == Value::Kind::String) {
    name = v.text();
  } else if (v.kind() == Value::Kind::Object) {
    // {} and an object with two members both fail here, so members()[0] below exists.
    if (v.members().size() != 1) {
      return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    }
    name = v.members()[0].key;
    payload = &v.members()[0].value;
  } else {
    return std::unexpected(invalid_type(v, "string or map"));
  }
  for (std::size_t i = 0; i < N; ++i) {
    // The name is matched before the payload is examined, so an unknown name is reported even when
    // its payload is wrong as well.
    if (names[i] != name) continue;
    if (payload != nullptr) {
      bool unit = payload->kind() == Value::Kind::Null ||
                  (payload->kind() == Value::Kind::Object && payload->members().empty());
      if (!unit) return std::unexpected(invalid_type(*payload, "unit"));
    }
    // The position in names becomes the enumerator, so both must keep the same order.
    return static_cast<E>(i);
  }
  return std::unexpected("unknown variant `" + std::string(name) + "`, expected " +
                         std::string(expected_names));
}

// These two arrays are indexed by enumerator value. read_enum uses them for reading, and
// dialog_mode_name and shot_policy_name for writing, so reordering an array or its enum changes
// both directions.
constexpr std::array<std::string_view, 2> kDialogModeNames{"native", "scripted"};
constexpr std::array<std::string_view, 3> kShotPolicyNames{"never", "on-failure", "always"};

// Picks the reader at compile time. The result type differs from one Ty to another, which a
// run-time switch could not return.
template <Ty T>
auto read_as(const Value& v) {
  if constexpr (T == Ty::Text)
    return read_text(v);
  else if constexpr (T == Ty::Bool)
    return read_bool(v);
  else if constexpr (T == Ty::F64)
    return read_f64(v);
  else if constexpr (T == Ty::U8)
    return read_integer<std::uint8_t>(v, "u8");
  else if constexpr (T == Ty::U32)
    return read_integer<std::uint32_t>(v, "u32");
  else if constexpr (T == Ty::U64)
    return read_integer<std::uint64_t>(v, "u64");
  else if constexpr (T == Ty::Usize)
    return read_integer<std::size_t>(v, "usize");
  else if constexpr (T == Ty::I64)
    return read_integer<std::int64_t>(v, "i64");
  else if constexpr (T == Ty::Point)
    return read_point(v);
  else if constexpr (T == Ty::TextList)
    return read_text_list(v);
  else if constexpr (T == Ty::ArgMap)
    return read_arg_map(v);
  else if constexpr (T == Ty::Json)
    return Result<Json>(to_json(v));
  else if constexpr (T == Ty::Memory)
    return read_memory(v);
  else if constexpr (T == Ty::Dialog) {
    return read_enum<DialogMode>(v, kDialogModeNames, "`native` or `scripted`");
  } else {
    // A Ty added without its own branch lands here and stops the build, instead of being read as a
    // shot policy.
    static_assert(T == Ty::Shots);
    return read_enum<ShotPolicy>(v, kShotPolicyNames, "one of `never`, `on-failure`, `always`");
  }
}

// JSON has no NaN or infinity, so they become null. Read back, null clears an Optional number but
// is refused for a Required one.
Json write_f64(double value) {
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Types without a branch use nlohmann's own conversion: text lists become arrays and argument maps
// become objects. A memory limit read as "1G" is written as 1000000000. The parentheses in
// Json(value) matter, since braces could wrap a Json value in an array.
template <Ty T, class C>
Json write_as(const C& value) {
  if constexpr (T == Ty::F64)
    return write_f64(value);
  else if constexpr (T == Ty::Point)
    return Json::array({write_f64(value.x), write_f64(value.y)});
  else if constexpr (T == Ty::Dialog)
    return Json(dialog_mode_name(value));
  else if constexpr (T == Ty::Shots)
    return Json(shot_policy_name(value));
  else if constexpr (T == Ty::U8)
    return Json(static_cast<std::uint64_t>(value));
  else
    return Json(value);
}

// ---------------------------------------------------------------------------------------------------------
// Field tables.

template <class S>
struct Field {
  // One row of a kind's table. Function pointers hide the member's type, so fields of different
  // types fit in one constexpr array and the generic code can loop over them.
  std::string_view name;
  Presence presence;
  std::optional<std::string> (*read)(S&, const Value&);  // the error, if any
  Json (*write)(const S&);
  bool (*omitted)(const S&);  // for DefaultIfTrue: the field is left out when false
};

template <auto M>
struct MemberOf;
// Recovers the owning struct from a member pointer: &Tap::id gives Tap. This lets the table
// entries name just the member.
template <class S, class C, C S::* M>
struct MemberOf<M> {
  using Struct = S;
  using Type = C;
};

// Reads one field into its member and returns the error, or nothing on success. On failure the
// member keeps its previous value, and read_kind then abandons the step.
template <auto M, Ty T, Presence P>
std::optional<std::string> read_member(typename MemberOf<M>::Struct& s, const Value& v) {
  if constexpr (P == Presence::Optional) {
    // Null is intercepted for Optional fields alone. Elsewhere it reaches the type's reader, which
    // refuses it unless the type is Ty::Json.
    if (v.kind() == Value::Kind::Null) {
      (s.*M).reset();
      return std::nullopt;
    }
  }
  auto value = read_as<T>(v);
  if (!value) return std::move(value.error());
  s.*M = std::move(*value);
  return std::nullopt;
}

template <auto M, Ty T, Presence P>
Json write_member(const typename MemberOf<M>::Struct& s) {
  const auto& value = s.*M;
  if constexpr (P == Presence::Optional) {
    // An empty Optional still yields a value, so its key appears in the output as null.
    if (!value) return nullptr;
    return write_as<T>(*value);
  } else {
    return write_as<T>(value);
  }
}

template <auto M>
bool omitted_when_false(const typename MemberOf<M>::Struct& s) {
  return !(s.*M);
}

// Builds a table row by instantiating the reader and writer for one member. omitted stays null
// except for DefaultIfTrue, and write_kind tests for that before calling it.
template <auto M, Ty T, Presence P = Presence::Required>
constexpr Field<typename MemberOf<M>::Struct> field(std::string_view name) {
  bool (*omitted)(const typename MemberOf<M>::Struct&) = nullptr;
  if constexpr (P == Presence::DefaultIfTrue) omitted = &omitted_when_false<M>;
  return {name, P, &read_member<M, T, P>, &write_member<M, T, P>, omitted};
}

constexpr auto O = Presence::Optional;
constexpr auto D = Presence::Default;

using namespace steps;  // NOLINT: the tables below name every kind

// A kind without a specialization below has no fields: it reads from its op alone and writes
// nothing else. Specializations must stand before read_kind and write_kind use them. Row order is
// part of the format, because the array form assigns elements by position. Required rows come
// first in each table, and read_kind depends on that when it checks the length of an array.
template <class S>
inline constexpr std::array<Field<S>, 0> kFields{};

// clang-format off
template <> inline constexpr std::array kFields<WaitFor>{
    field<&WaitFor::id, Ty::Text>("id"),
    field<&WaitFor::timeout_secs, Ty::F64, O>("timeout_secs")};
// The limit may be given as 500000000 or "500MB"; it is written as the number in either case.
template <> inline constexpr std::array kFields<MemoryUsage>{
    field<&MemoryUsage::fail_if_above, Ty::Memory, O>("fail_if_above")};
template <> inline constexpr std::array kFields<MemoryWatch>{
    field<&MemoryWatch::interval_ms, Ty::U64>("interval_ms")};
// The table does not relate edge, x and y to one another, so a step with just an id reads
// successfully.
template <> inline constexpr std::array kFields<ScrollTo>{
    field<&ScrollTo::id, Ty::Text>("id"),
    field<&ScrollTo::edge, Ty::Text, O>("edge"),
    field<&ScrollTo::x, Ty::F64, O>("x"),
    field<&ScrollTo::y, Ty::F64, O>("y")};
// In array form, reaching modifiers means filling the places before it: after the op name, "row",
// false, null, null, ["a"]. if_present needs a real boolean there because Default refuses null,
// while repeat and at accept it.
template <> inline constexpr std::array kFields<Tap>{
    field<&Tap::id, Ty::Text>("id"),
    field<&Tap::if_present, Ty::Bool, D>("if_present"),
    field<&Tap::repeat, Ty::U32, O>("repeat"),
    field<&Tap::at, Ty::Point, O>("at"),
    field<&Tap::modifiers, Ty::TextList, D>("modifiers")};
template <> inline constexpr std::array kFields<Key>{
    field<&Key::key, Ty::Text>("key"),
    field<&Key::id, Ty::Text, O>("id"),
    field<&Key::modifiers, Ty::TextList, D>("modifiers")};
template <> inline constexpr std::array kFields<Drag>{
    field<&Drag::id, Ty::Text>("id"),
    field<&Drag::from, Ty::Point>("from"),
    field<&Drag::to, Ty::Point>("to"),
    field<&Drag::steps, Ty::U32, O>("steps"),
    field<&Drag::modifiers, Ty::TextList, D>("modifiers")};
template <> inline constexpr std::array kFields<Hover>{
    field<&Hover::id, Ty::Text>("id"),
    field<&Hover::at, Ty::Point, O>("at"),
    field<&Hover::leave, Ty::Bool, D>("leave")};
template <> inline constexpr std::array kFields<Pan>{
    field<&Pan::id, Ty::Text>("id"),
    field<&Pan::by, Ty::Point>("by"),
    field<&Pan::steps, Ty::U32, O>("steps")};
template <> inline constexpr std::array kFields<Pinch>{
    field<&Pinch::id, Ty::Text>("id"),
    field<&Pinch::scale, Ty::F64>("scale"),
    field<&Pinch::steps, Ty::U32, O>("steps")};
template <> inline constexpr std::array kFields<Submit>{
    field<&Submit::id, Ty::Text>("id")};
// text, key and args are independent Optionals here, so reading accepts a step with none of them
// or with several.
template <> inline constexpr std::array kFields<Input>{
    field<&Input::id, Ty::Text>("id"),
    field<&Input::text, Ty::Text, O>("text"),
    field<&Input::key, Ty::Text, O>("key"),
    field<&Input::args, Ty::ArgMap, O>("args")};
template <> inline constexpr std::array kFields<SetValue>{
    field<&SetValue::id, Ty::Text>("id"),
    field<&SetValue::value, Ty::F64>("value")};
template <> inline constexpr std::array kFields<Toggle>{
    field<&Toggle::id, Ty::Text>("id"),
    field<&Toggle::value, Ty::Bool, O>("value")};
// An unsigned index, so -1 is refused while reading; Select below uses a signed one and accepts
// it.
template <> inline constexpr std::array kFields<Activate>{
    field<&Activate::id, Ty::Text>("id"),
    field<&Activate::index, Ty::Usize>("index")};
// if_present is written only when true, whereas Tap writes its own even when false.
template <> inline constexpr std::array kFields<Select>{
    field<&Select::id, Ty::Text>("id"),
    field<&Select::index, Ty::I64>("index"),
    field<&Select::if_present, Ty::Bool, Presence::DefaultIfTrue>("if_present")};
template <> inline constexpr std::array kFields<Reorder>{
    field<&Reorder::id, Ty::Text>("id"),
    field<&Reorder::from, Ty::Usize>("from"),
    field<&Reorder::to, Ty::Usize>("to")};
template <> inline constexpr std::array kFields<Expand>{
    field<&Expand::id, Ty::Text>("id"),
    field<&Expand::row, Ty::Text>("row"),
    field<&Expand::expanded, Ty::Bool, D>("expanded")};
template <> inline constexpr std::array kFields<TreeMove>{
    field<&TreeMove::id, Ty::Text>("id"),
    field<&TreeMove::row, Ty::Text>("row"),
    field<&TreeMove::parent, Ty::Text, O>("parent"),
    field<&TreeMove::index, Ty::Usize, O>("index")};
template <> inline constexpr std::array kFields<DeleteRow>{
    field<&DeleteRow::id, Ty::Text>("id"),
    field<&DeleteRow::row, Ty::Usize>("row")};
// An absent action keeps the initial value given in the struct. An explicit null is refused,
// although edge, label and key accept it.
template <> inline constexpr std::array kFields<SwipeRow>{
    field<&SwipeRow::id, Ty::Text>("id"),
    field<&SwipeRow::row, Ty::Usize>("row"),
    field<&SwipeRow::edge, Ty::Text, O>("edge"),
    field<&SwipeRow::action, Ty::Usize, D>("action"),
    field<&SwipeRow::label, Ty::Text, O>("label"),
    field<&SwipeRow::key, Ty::Text, O>("key")};
template <> inline constexpr std::array kFields<WebEval>{
    field<&WebEval::id, Ty::Text>("id"),
    field<&WebEval::script, Ty::Text>("script"),
    field<&WebEval::contains, Ty::Text, O>("contains"),
    field<&WebEval::text, Ty::Text, O>("text"),
    field<&WebEval::timeout_secs, Ty::F64, O>("timeout_secs")};
template <> inline constexpr std::array kFields<ContextMenu>{
    field<&ContextMenu::id, Ty::Text>("id"),
    field<&ContextMenu::if_present, Ty::Bool, D>("if_present"),
    field<&ContextMenu::item_id, Ty::Text, O>("item_id"),
    field<&ContextMenu::item, Ty::Text, O>("item"),
    field<&ContextMenu::key, Ty::Text, O>("key"),
    field<&ContextMenu::path, Ty::TextList, O>("path")};
// With no Required field, the op alone makes a valid step.
template <> inline constexpr std::array kFields<Menu>{
    field<&Menu::id, Ty::Text, O>("id"),
    field<&Menu::item, Ty::Text, O>("item"),
    field<&Menu::key, Ty::Text, O>("key"),
    field<&Menu::path, Ty::TextList, O>("path")};
// item holds an element ID, and step_element_ids collects it through the Toolbar type. Changing
// what this member holds affects that code too.
template <> inline constexpr std::array kFields<Toolbar>{
    field<&Toolbar::item, Ty::Text>("item"),
    field<&Toolbar::text, Ty::Text, O>("text"),
    field<&Toolbar::key, Ty::Text, O>("key"),
    field<&Toolbar::args, Ty::ArgMap, O>("args"),
    field<&Toolbar::on, Ty::Bool, O>("on"),
    field<&Toolbar::index, Ty::Usize, O>("index"),
    field<&Toolbar::submit, Ty::Bool, D>("submit")};
template <> inline constexpr std::array kFields<AssertVisible>{
    field<&AssertVisible::id, Ty::Text>("id")};
template <> inline constexpr std::array kFields<AssertMissing>{
    field<&AssertMissing::id, Ty::Text>("id")};
template <> inline constexpr std::array kFields<AssertHidden>{
    field<&AssertHidden::id, Ty::Text>("id")};
template <> inline constexpr std::array kFields<AssertText>{
    field<&AssertText::id, Ty::Text>("id"),
    field<&AssertText::text, Ty::Text, O>("text"),
    field<&AssertText::key, Ty::Text, O>("key"),
    field<&AssertText::args, Ty::ArgMap, O>("args"),
    field<&AssertText::timeout_secs, Ty::F64, O>("timeout_secs")};
// Any JSON value is accepted, null included. Leaving the field out is still an error, because
// read_kind tracks presence separately from the value.
template <> inline constexpr std::array kFields<AssertValue>{
    field<&AssertValue::id, Ty::Text>("id"),
    field<&AssertValue::value, Ty::Json>("value")};
template <> inline constexpr std::array kFields<AssertFrame>{
    field<&AssertFrame::id, Ty::Text>("id"),
    field<&AssertFrame::width, Ty::F64, O>("width"),
    field<&AssertFrame::height, Ty::F64, O>("height"),
    field<&AssertFrame::x, Ty::F64, O>("x"),
    field<&AssertFrame::y, Ty::F64, O>("y"),
    field<&AssertFrame::relative_to, Ty::Text, O>("relative_to"),
    field<&AssertFrame::tolerance, Ty::F64, O>("tolerance")};
// tolerance is a whole number from 0 to 255, so 2.0 is refused. AssertFrame's tolerance is
// floating point and accepts both 2 and 2.0.
template <> inline constexpr std::array kFields<SamplePixel>{
    field<&SamplePixel::id, Ty::Text>("id"),
    field<&SamplePixel::x, Ty::F64>("x"),
    field<&SamplePixel::y, Ty::F64>("y"),
    field<&SamplePixel::color, Ty::Text>("color"),
    field<&SamplePixel::tolerance, Ty::U8, O>("tolerance")};
template <> inline constexpr std::array kFields<AssertOpenedUrl>{
    field<&AssertOpenedUrl::url, Ty::Text>("url")};
template <> inline constexpr std::array kFields<AssertAnnounced>{
    field<&AssertAnnounced::text, Ty::Text>("text")};
template <> inline constexpr std::array kFields<AssertNative>{
    field<&AssertNative::id, Ty::Text>("id"),
    field<&AssertNative::text, Ty::Text, O>("text"),
    field<&AssertNative::number, Ty::F64, O>("number"),
    field<&AssertNative::checked, Ty::Bool, O>("checked"),
    field<&AssertNative::enabled, Ty::Bool, O>("enabled"),
    field<&AssertNative::visible, Ty::Bool, O>("visible")};
template <> inline constexpr std::array kFields<AssertNoPlaceholders>{
    field<&AssertNoPlaceholders::allow, Ty::TextList, D>("allow")};
template <> inline constexpr std::array kFields<CloseWindow>{
    field<&CloseWindow::window, Ty::Text, O>("window")};
template <> inline constexpr std::array kFields<Screenshot>{
    field<&Screenshot::name, Ty::Text>("name"),
    field<&Screenshot::window, Ty::Text, O>("window"),
    field<&Screenshot::in_process, Ty::Bool, D>("in_process")};
template <> inline constexpr std::array kFields<Pause>{
    field<&Pause::secs, Ty::F64>("secs")};
template <> inline constexpr std::array kFields<DeepLink>{
    field<&DeepLink::url, Ty::Text>("url")};
template <> inline constexpr std::array kFields<OpenUrl>{
    field<&OpenUrl::url, Ty::Text>("url")};
template <> inline constexpr std::array kFields<Navigate>{
    field<&Navigate::route, Ty::Text>("route")};
// A false native leaves only "op" in the written object.
template <> inline constexpr std::array kFields<NavBack>{
    field<&NavBack::native, Ty::Bool, Presence::DefaultIfTrue>("native")};
template <> inline constexpr std::array kFields<AssertRoute>{
    field<&AssertRoute::route, Ty::Text>("route")};
// Qualified because the using directive above also brings in a step kind of this name beside the
// DialogMode enum; the bare name would be ambiguous here.
template <> inline constexpr std::array kFields<steps::DialogMode>{
    field<&steps::DialogMode::mode, Ty::Dialog>("mode")};
template <> inline constexpr std::array kFields<AssertPresented>{
    field<&AssertPresented::title, Ty::Text, O>("title")};
template <> inline constexpr std::array kFields<Respond>{
    field<&Respond::button, Ty::I64, O>("button"),
    field<&Respond::text, Ty::Text, O>("text"),
    field<&Respond::path, Ty::Text, O>("path"),
    field<&Respond::dismiss, Ty::Bool, D>("dismiss")};
template <> inline constexpr std::array kFields<A11yAudit>{
    field<&A11yAudit::id, Ty::Text, O>("id")};
// shots takes a name such as "always", or the object form {"always": null}. When absent, the
// member's initial value stands.
template <> inline constexpr std::array kFields<RunTests>{
    field<&RunTests::filter, Ty::TextList, D>("filter"),
    field<&RunTests::shots, Ty::Shots, D>("shots"),
    field<&RunTests::timeout_secs, Ty::F64, O>("timeout_secs"),
    field<&RunTests::case_timeout_secs, Ty::F64, O>("case_timeout_secs")};
template <> inline constexpr std::array kFields<Focus>{
    field<&Focus::id, Ty::Text>("id"),
    field<&Focus::focused, Ty::Bool, O>("focused")};
template <> inline constexpr std::array kFields<AssertFocused>{
    field<&AssertFocused::id, Ty::Text>("id"),
    field<&AssertFocused::focused, Ty::Bool, O>("focused")};
template <> inline constexpr std::array kFields<ExpectExit>{
    field<&ExpectExit::within, Ty::F64, O>("within")};
// Both sizes are free text at this level; reading does not compare them with a list of names.
template <> inline constexpr std::array kFields<SizeClass>{
    field<&SizeClass::width, Ty::Text>("width"),
    field<&SizeClass::height, Ty::Text, O>("height")};
template <> inline constexpr std::array kFields<Resize>{
    field<&Resize::width, Ty::F64, O>("width"),
    field<&Resize::height, Ty::F64, O>("height"),
    field<&Resize::restore, Ty::Bool, D>("restore")};
// clang-format on

// ---------------------------------------------------------------------------------------------------------
// Reading.

// What remains of a step once its tag is known: the other members (object form) or the elements
// after the op name (array form), and where the reader stood behind the step.
struct Rest {
  // Selects which of the two containers below is used. Both borrow from the Value given to
  // read_step, so a Rest must not outlive it.
  bool array_form = false;
  std::vector<const Member*> members;
  std::span<const Value> items;
  Position end;
};

// Reads one kind from either form using its table. Errors carry the end of the whole step as their
// position, not that of the faulty field.
template <class S>
std::expected<Step, ReadError> read_kind(const Rest& rest) {
  constexpr const auto& fields = kFields<S>;
  constexpr std::size_t count = fields.size();
  auto fail = [&](std::string message) {
    return std::unexpected(ReadError{std::move(message), rest.end});
  };
  // Value-initialized so that absent Optional and Default fields already hold their initial
  // values; nothing fills them in later.
  S step{};
  if (rest.array_form) {
    std::size_t given = rest.items.size();
    // Stops at the shorter of the table and the input, so a badly typed element is reported before
    // a wrong length.
    for (std::size_t i = 0; i < count && i < given; ++i) {
      if (auto error = fields[i].read(step, rest.items[i])) return fail(std::move(*error));
    }
    // Testing the first absent field is enough because Required rows come first. Drag with just id
    // and from has given 2, and row 2 is the Required "to", so it fails. Tap with just an id
    // passes, since row 1 is a Default.
    if (given < count && fields[given].presence == Presence::Required) {
      return fail(invalid_length(given, "struct variant Step::" + std::string(S::variant_name) +
                                            " with " + elements(count)));
    }
    // A kind without fields refuses extra elements here, with "0 elements in sequence" in the
    // message.
    if (given > count) return fail(invalid_length(given, elements(count) + " in sequence"));
    return Step(std::move(step));
  }
  // Skipped for kinds without fields, which accept and ignore whatever members accompany the op.
  if constexpr (count > 0) {
    std::array<bool, count> seen{};
    for (const Member* member : rest.members) {
      // A member that matches no row falls out of this loop unreported, so unknown names are
      // ignored.
      for (std::size_t i = 0; i < count; ++i) {
        if (fields[i].name != member->key) continue;
        // Tested before reading, so a repeated field fails even when its second value is valid or
        // the same.
        if (seen[i]) return fail("duplicate field `" + member->key.str() + "`");
        seen[i] = true;
        if (auto error = fields[i].read(step, member->value)) return fail(std::move(*error));
        break;
      }
    }
    // Runs after the present members have been read, so a wrong type is reported ahead of a
    // missing field. Among several missing fields, the first in table order is named.
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) {
        return fail("missing field `" + std::string(fields[i].name) + "`");
      }
    }
  }
  return Step(std::move(step));
}

// Writes the object form, whichever form the step was read from. The op goes in beside the fields,
// so no table may name a field "op".
template <class S>
Json write_kind(const S& step) {
  Json object = Json::object();
  object["op"] = S::op_name;
  for (const auto& f : kFields<S>) {
    if (f.omitted != nullptr && f.omitted(step)) continue;
    object[std::string(f.name)] = f.write(step);
  }
  return object;
}

using KindReader = std::expected<Step, ReadError> (*)(const Rest&);

template <std::size_t... I>
constexpr auto make_readers(std::index_sequence<I...>) {
  return std::array<KindReader, sizeof...(I)>{
      &read_kind<std::variant_alternative_t<I, StepBody>>...};
}
template <std::size_t... I>
constexpr auto make_op_names(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{
      std::variant_alternative_t<I, StepBody>::op_name...};
}
template <std::size_t... I>
constexpr auto make_variant_names(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{
      std::variant_alternative_t<I, StepBody>::variant_name...};
}

// The count must equal the number of StepBody alternatives: a larger one does not compile, and a
// smaller one would let body.index() run past the tables in op_name and variant_name.
constexpr auto kIndices = std::make_index_sequence<kStepKindCount>{};
constexpr auto kReaders = make_readers(kIndices);
constexpr auto kOpNames = make_op_names(kIndices);
constexpr auto kVariantNames = make_variant_names(kIndices);

// Built on first use and kept, because the list of op names is the same for each error. Names
// appear in variant order.
const std::string& unknown_op_expectation() {
  static const std::string text = [] {
    std::string out = "one of ";
    for (std::size_t i = 0; i < kOpNames.size(); ++i) {
      if (i > 0) out += ", ";
      out += '`';
      out += kOpNames[i];
      out += '`';
    }
    return out;
  }();
  return text;
}

// The tag named by the value of "op" (or the first array element), checked where it stands.
std::expected<std::size_t, ReadError> read_tag(const Value& v) {
  if (v.kind() != Value::Kind::String) {
    return std::unexpected(ReadError{invalid_type(v, "variant identifier"), v.end});
  }
  // The position returned is the tag used by kReaders, op_name_of and variant_name_of.
  for (std::size_t i = 0; i < kOpNames.size(); ++i) {
    if (kOpNames[i] == v.text()) return i;
  }
  return std::unexpected(ReadError{
      "unknown variant `" + std::string(v.text()) + "`, expected " + unknown_op_expectation(),
      v.end});
}

}  // namespace

// Works in two stages: find the op, then pass everything else to that kind's reader. In an object
// the op may stand anywhere among the members; in an array it must be the first element. The
// resulting Step holds its own copies, so value may be discarded afterwards.
std::expected<Step, ReadError> read_step(const Value& value) {
  Rest rest;
  rest.end = value.end;
  std::optional<std::size_t> tag;
  if (value.kind() == Value::Kind::Object) {
    rest.members.reserve(value.members().size());
    // Every "op" member is taken (and its kind checked) where it stands; the name is looked up
    // once all members are seen, so a second "op" is reported even after an unknown name.
    const Value* tag_value = nullptr;
    for (const auto& member : value.members()) {
      if (member.key != "op") {
        // Keeps a pointer instead of copying the member; value stays alive until the reader at the
        // end has finished.
        rest.members.push_back(&member);
        continue;
      }
      if (tag_value) return std::unexpected(ReadError{"duplicate field `op`", member.key_end});
      // Checked inside the loop so that a non-string op is reported before any later duplicate.
      if (member.value.kind() != Value::Kind::String) {
        return std::unexpected(
            ReadError{invalid_type(member.value, "variant identifier"), member.value.end});
      }
      tag_value = &member.value;
    }
    if (tag_value) {
      auto read = read_tag(*tag_value);
      if (!read) return std::unexpected(std::move(read.error()));
      tag = *read;
    }
  } else if (value.kind() == Value::Kind::Array) {
    rest.array_form = true;
    // An empty array has no op and ends in the missing field error below; the test also keeps
    // front() and subspan(1) valid.
    if (!value.items().empty()) {
      auto read = read_tag(value.items().front());
      if (!read) return std::unexpected(std::move(read.error()));
      tag = *read;
      rest.items = std::span<const Value>(value.items()).subspan(1);
    }
  } else {
    return std::unexpected(
        ReadError{invalid_type(value, "internally tagged enum Step"), value.end});
  }
  if (!tag) return std::unexpected(ReadError{"missing field `op`", value.end});
  // The tag came from a match in kOpNames, so it is within kReaders.
  return kReaders[*tag](rest);
}

}  // namespace detail

std::expected<Step, std::string> Step::from_json_text(std::string_view text) {
  auto value = lumo::json::parse(text);
  // Both errors are rendered with text(), whereas from_json_value returns the bare message, since
  // its values have no source position.
  if (!value) return std::unexpected(value.error().text());
  auto step = detail::read_step(*value);
  if (!step) return std::unexpected(step.error().text());
  return std::move(*step);
}

std::expected<Step, std::string> Step::from_json_value(const nlohmann::json& value) {
  // The converted Value is a temporary that lasts until read_step returns, which is long enough
  // because the Step does not refer to it. An nlohmann object holds a key once, so duplicate field
  // errors do not arise on this route.
  auto step = detail::read_step(detail::from_json(value));
  if (!step) return std::unexpected(std::move(step.error().message));
  return std::move(*step);
}

nlohmann::json Step::serialize() const {
  // The visitor receives the concrete kind, which selects the matching kFields table at compile
  // time.
  return std::visit([](const auto& kind) { return detail::write_kind(kind); }, body);
}

std::string_view Step::op_name() const {
  // Unchecked, because the index comes from the variant itself. op_name_of below accepts any
  // number and returns an empty view when it is out of range.
  return detail::kOpNames[body.index()];
}
std::string_view Step::variant_name() const {
  return detail::kVariantNames[body.index()];
}

std::string_view op_name_of(std::size_t tag) {
  return tag < detail::kOpNames.size() ? detail::kOpNames[tag] : std::string_view{};
}

std::string_view variant_name_of(std::size_t tag) {
  return tag < detail::kVariantNames.size() ? detail::kVariantNames[tag] : std::string_view{};
}

std::string_view dialog_mode_name(DialogMode mode) {
  // The enumerator is used as an index without a range check, so a new mode needs its name added
  // to the array.
  return detail::kDialogModeNames[static_cast<std::size_t>(mode)];
}

std::string_view shot_policy_name(ShotPolicy policy) {
  // As with the dialog modes, the names must stay in enumerator order; read_enum turns the same
  // positions back into a ShotPolicy.
  return detail::kShotPolicyNames[static_cast<std::size_t>(policy)];
}

}  // namespace lumo::script::protocol
