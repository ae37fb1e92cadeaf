// Marshalling of values and whole messages: alignment, byte order, header fields and limits.

#include <algorithm>
#include <bit>
#include <cstring>
#include <format>

#include "dbus/connection_internal.hpp"
#include "lumo/base/format.hpp"
#include "lumo/platform/dbus_value.hpp"

namespace lumo::platform {

namespace {

DBusError protocol(std::string text) {
  return DBusError::protocol(std::move(text));
}

// Alignment of a type by its first code; 1 for codes the parser does not know.
std::size_t alignment_of(char code) {
  // Strings, paths and arrays align to 4 because they start with a 32-bit length. Signatures and
  // variants start with a one-byte length and need no padding.
  switch (code) {
    case 'y':
    case 'g':
    case 'v': return 1;
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 's':
    case 'o':
    case 'a':
    case 'h': return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 1;
  }
}

// Must agree with the overload for type codes: writing pads by this one, while array elements are
// also aligned by code. The default covers booleans, 32-bit integers, strings, object paths and
// arrays.
std::size_t alignment_of(const DBusValue& value) {
  switch (value.kind()) {
    case DBusValue::Kind::Byte:
    case DBusValue::Kind::Signature:
    case DBusValue::Kind::Variant: return 1;
    case DBusValue::Kind::Int16:
    case DBusValue::Kind::UInt16: return 2;
    case DBusValue::Kind::Int64:
    case DBusValue::Kind::UInt64:
    case DBusValue::Kind::Double:
    case DBusValue::Kind::Struct:
    case DBusValue::Kind::DictEntry: return 8;
    default: return 4;
  }
}

}  // namespace

// Decodes each sequence to its code point and then checks the range that its length permits. Empty
// text is valid.
bool detail::is_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    // The lead byte's high bits give the number of continuation bytes, and its remaining bits
    // start the code point. A continuation byte in lead position matches none of the patterns and
    // is refused.
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte. A three-byte lead at 0 in a text of 2
    // bytes gives 2 >= 2, so the text is cut short.
    if (i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The overlong
      // pair C0 80 gives 0, which the check below refuses as less than 0x80.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

namespace {

using detail::is_utf8;

// ---- reading primitives

DBusResult<void> align(WireReader& r, std::size_t alignment) {
  // Rounds up to the next multiple: position 13 with alignment 8 gives 20 / 8 * 8 = 16. Offsets
  // count from the start of r.bytes, so that span has to begin where the message begins. Landing
  // exactly on the end is allowed, and the skipped bytes are not inspected.
  const std::size_t next = (r.position + alignment - 1) / alignment * alignment;
  if (next > r.bytes.size()) return std::unexpected(protocol("message truncated in padding"));
  r.position = next;
  return {};
}

// Reads one number and converts it to host order. The position moves past the number only on
// success, though it may already have moved over padding.
template <class T>
DBusResult<T> read_fixed(WireReader& r, std::size_t alignment) {
  if (auto a = align(r, alignment); !a) return std::unexpected(a.error());
  // Subtracting cannot wrap, since align() never moves the position past the end.
  if (r.bytes.size() - r.position < sizeof(T))
    return std::unexpected(protocol("message truncated"));
  T v;
  std::memcpy(&v, r.bytes.data() + r.position, sizeof(T));
  // std::byteswap takes integers only, so doubles are read as 64-bit integers and converted by the
  // caller.
  if constexpr (sizeof(T) > 1) {
    const bool native_big = std::endian::native == std::endian::big;
    if (r.big_endian != native_big) v = std::byteswap(v);
  }
  r.position += sizeof(T);
  return v;
}

template <class T>
T to_host(std::span<const std::uint8_t> bytes, std::size_t at, bool big_endian) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof(T));
  if (big_endian != (std::endian::native == std::endian::big)) v = std::byteswap(v);
  return v;
}

// Counts `bytes` of memory against the message's bound; false once it is passed.
bool charge(WireReader& r, std::size_t bytes) {
  r.cost += bytes;
  return r.cost <= kMaxReadCost;
}

DBusError too_costly() {
  return protocol(std::string(detail::kMessageTooCostly));
}

DBusResult<std::string> read_string(WireReader& r) {
  auto length = read_fixed<std::uint32_t>(r, 4);
  if (!length) return std::unexpected(length.error());
  // Widened to 64 bits so that adding the terminator cannot wrap for a length of 0xFFFFFFFF.
  const std::uint64_t l = *length;
  if (static_cast<std::uint64_t>(r.bytes.size() - r.position) < l + 1) {
    return std::unexpected(protocol("message truncated"));
  }
  // Charged before the copy is made, so text beyond the bound is refused without allocating memory
  // for it.
  if (!charge(r, l)) return std::unexpected(too_costly());
  const auto* start = r.bytes.data() + r.position;
  // The terminator must sit exactly at offset l, and no NUL may come earlier, which would make C
  // code see a shorter string.
  if (start[l] != 0 || std::memchr(start, 0, l) != nullptr) {
    return std::unexpected(protocol("string is not NUL-terminated"));
  }
  std::string text(reinterpret_cast<const char*>(start), l);
  if (!is_utf8(text)) return std::unexpected(protocol("string is not UTF-8"));
  r.position += l + 1;
  return text;
}

DBusResult<std::string> read_signature(WireReader& r) {
  if (r.position >= r.bytes.size()) return std::unexpected(protocol("message truncated"));
  const std::size_t l = r.bytes[r.position];
  // The two extra bytes are the length byte in front and the NUL behind the text. The start needs
  // no alignment.
  if (r.bytes.size() - r.position < l + 2) return std::unexpected(protocol("message truncated"));
  const auto* start = r.bytes.data() + r.position + 1;
  if (start[l] != 0) return std::unexpected(protocol("signature is not NUL-terminated"));
  std::string text(reinterpret_cast<const char*>(start), l);
  if (!is_utf8(text)) return std::unexpected(protocol("signature is not ASCII"));
  // Because the text is validated here, later splits of it in read_value and decode_message work
  // on well-formed types.
  if (auto valid = validate_signature(text); !valid) return std::unexpected(valid.error());
  r.position += l + 2;
  return text;
}

// ---- writing primitives

void write_text(WireWriter& w, std::string_view text) {
  w.pad_to(4);
  // The length leaves out the closing NUL. Callers have to make sure first that the size fits 32
  // bits and that the text holds no NUL.
  w.put_u32(static_cast<std::uint32_t>(text.size()));
  w.bytes.insert(w.bytes.end(), text.begin(), text.end());
  w.put_u8(0);
}

void write_signature_bytes(WireWriter& w, std::string_view text) {
  // The length is cut to one byte, so only text that validate_signature has accepted may be passed
  // in.
  w.put_u8(static_cast<std::uint8_t>(text.size()));
  w.bytes.insert(w.bytes.end(), text.begin(), text.end());
  w.put_u8(0);
}

// Appends packed elements of `size` bytes each, swapped when the writer's byte order differs.
void write_packed(WireWriter& w, const std::vector<std::uint8_t>& packed, std::size_t size) {
  const std::size_t at = w.bytes.size();
  w.bytes.insert(w.bytes.end(), packed.begin(), packed.end());
  // Single bytes have no order to change, so byte arrays are appended as they are.
  if (size > 1 && w.big_endian != (std::endian::native == std::endian::big)) {
    for (std::size_t i = at; i < w.bytes.size(); i += size) {
      std::reverse(w.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                   w.bytes.begin() + static_cast<std::ptrdiff_t>(i + size));
    }
  }
}

// Overwrites four bytes that are already in the buffer. write_value uses it to fill in an array's
// length once its elements are written.
void store_u32(WireWriter& w, std::size_t at, std::uint32_t v) {
  if (w.big_endian != (std::endian::native == std::endian::big)) v = std::byteswap(v);
  std::memcpy(w.bytes.data() + at, &v, 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// WireWriter

void WireWriter::pad_to(std::size_t alignment) {
  while (bytes.size() % alignment != 0) bytes.push_back(0);
}

namespace {
// Adds no padding. The caller aligns first, as write_value does, or writes at an offset that is
// already aligned, as the message header does.
template <class T>
void put(WireWriter& w, T v) {
  if (w.big_endian != (std::endian::native == std::endian::big)) v = std::byteswap(v);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  w.bytes.insert(w.bytes.end(), p, p + sizeof(T));
}
}  // namespace

void WireWriter::put_u16(std::uint16_t v) {
  put(*this, v);
}
void WireWriter::put_u32(std::uint32_t v) {
  put(*this, v);
}
void WireWriter::put_u64(std::uint64_t v) {
  put(*this, v);
}

// ---------------------------------------------------------------------------------------------
// Values

namespace {

// The elements of an array of a fixed-size type, `length` bytes from the (aligned) position,
// copied in one piece rather than one value per element.
DBusResult<DBusValue> read_packed(WireReader& r, std::string_view element, std::size_t length,
                                  std::size_t size, int depth) {
  // Elements count as one level deeper, just as if read_value had been called for each one. An
  // empty array has no such level and may sit at the limit.
  if (length > 0 && depth + 1 > kMaxDepth) {
    return std::unexpected(protocol("value nests too deeply"));
  }
  if (length % size != 0) {
    // The last element would run past the array's end (or past the message).
    const std::size_t last_end = r.position + (length / size + 1) * size;
    // With 4-byte elements and a length of 6, the second element would end 8 bytes after the
    // start. If the message stops before that it is truncated; otherwise only the array's length
    // is wrong.
    if (last_end > r.bytes.size()) return std::unexpected(protocol("message truncated"));
    return std::unexpected(protocol("array items overrun the array length"));
  }
  // Costs just the bytes themselves, since no DBusValue is created per element. The array value
  // was already charged by read_value.
  if (!charge(r, length)) return std::unexpected(too_costly());
  const auto* start = r.bytes.data() + r.position;
  std::vector<std::uint8_t> packed(start, start + length);
  // Packed arrays are held in host order, whatever order the message came in.
  if (size > 1 && r.big_endian != (std::endian::native == std::endian::big)) {
    for (std::size_t i = 0; i < packed.size(); i += size) {
      std::reverse(packed.begin() + static_cast<std::ptrdiff_t>(i),
                   packed.begin() + static_cast<std::ptrdiff_t>(i + size));
    }
  }
  // Has to follow the swap: a 1 in the other byte order would look like a huge number and be
  // refused.
  if (element == "b") {
    for (std::size_t i = 0; i < packed.size(); i += 4) {
      std::uint32_t v;
      std::memcpy(&v, packed.data() + i, 4);
      if (v > 1) return std::unexpected(protocol(lumo::format("boolean holds {}", v)));
    }
  }
  r.position += length;
  return DBusValue::packed_array(std::string(element), std::move(packed));
}

}  // namespace

// Appends the value's padding and content and calls itself for nested values. After an error the
// writer keeps whatever was already appended, so its buffer must then be discarded.
DBusResult<void> write_value(WireWriter& w, const DBusValue& value, int depth) {
  if (depth > kMaxDepth) return std::unexpected(protocol("value nests too deeply"));
  // Padding is counted from the start of this writer's buffer. That works for a separately written
  // body because marshal_message places it at a multiple of 8, the largest alignment.
  w.pad_to(alignment_of(value));
  const auto& s = value.storage();
  switch (value.kind()) {
    case DBusValue::Kind::Byte: w.put_u8(std::get<0>(s)); return {};
    case DBusValue::Kind::Boolean: w.put_u32(std::get<1>(s) ? 1 : 0); return {};
    case DBusValue::Kind::Int16: w.put_u16(static_cast<std::uint16_t>(std::get<2>(s))); return {};
    case DBusValue::Kind::UInt16: w.put_u16(std::get<3>(s)); return {};
    case DBusValue::Kind::Int32: w.put_u32(static_cast<std::uint32_t>(std::get<4>(s))); return {};
    case DBusValue::Kind::UInt32: w.put_u32(std::get<5>(s)); return {};
    case DBusValue::Kind::Int64: w.put_u64(static_cast<std::uint64_t>(std::get<6>(s))); return {};
    case DBusValue::Kind::UInt64: w.put_u64(std::get<7>(s)); return {};
    case DBusValue::Kind::Double:
      w.put_u64(std::bit_cast<std::uint64_t>(std::get<8>(s)));
      return {};
    case DBusValue::Kind::String: {
      const auto& text = std::get<9>(s);
      // The format marks the end of a string with a NUL, and read_string refuses text that holds
      // another one.
      if (text.find('\0') != std::string::npos) {
        return std::unexpected(protocol("string contains a NUL byte"));
      }
      if (text.size() >= (std::uint64_t{1} << 32)) {
        return std::unexpected(protocol("string too long"));
      }
      write_text(w, text);
      return {};
    }
    case DBusValue::Kind::ObjectPath: {
      const auto& text = std::get<10>(s).text;
      if (!is_valid_object_path(text)) {
        return std::unexpected(protocol("invalid object path " + text));
      }
      write_text(w, text);
      return {};
    }
    case DBusValue::Kind::Signature: {
      const auto& text = std::get<11>(s).text;
      if (auto valid = validate_signature(text); !valid) return valid;
      write_signature_bytes(w, text);
      return {};
    }
    case DBusValue::Kind::Array: {
      const auto& array = std::get<12>(s);
      // The element signature can be any text up to here, since DBusValue::array does not check
      // it. Something like "ii" parses but leaves a rest, and is refused.
      auto split = split_single_type(array.element_signature);
      if (!split) return std::unexpected(split.error());
      if (!split->second.empty()) {
        return std::unexpected(protocol(lumo::format(
            "array element signature {} is not a single complete type", array.element_signature)));
      }
      const std::size_t length_at = w.bytes.size();
      // Placeholder for the length, which is known only after the elements have been written. Its
      // offset is kept because the buffer can move as it grows.
      w.put_u32(0);
      // This padding is written even for an empty array and does not count in the length. For a
      // "{sv}" array at offset 0 the length takes bytes 0 to 3, the padding 4 to 7, and `start` is
      // 8.
      w.pad_to(alignment_of(array.element_signature[0]));
      const std::size_t start = w.bytes.size();
      if (array.is_packed()) {
        if (array.packed.size() > kMaxArrayLength) {
          return std::unexpected(protocol("array longer than 64 MiB"));
        }
        // The same depth rule as in read_packed, so an array that is accepted here is not refused
        // for its depth on reading.
        if (!array.packed.empty() && depth + 1 > kMaxDepth) {
          return std::unexpected(protocol("value nests too deeply"));
        }
        write_packed(w, array.packed, packed_element_size(array.element_signature));
        store_u32(w, length_at, static_cast<std::uint32_t>(array.packed.size()));
        return {};
      }
      for (const auto& item : array.items) {
        // Needed because DBusValue::array keeps items of the wrong type as they are. Written out,
        // they would be read back as a different type.
        if (!value_matches_signature(item, array.element_signature)) {
          return std::unexpected(
              protocol(lumo::format("array item {} does not match element signature {}",
                                    value_signature(item), array.element_signature)));
        }
        if (auto written = write_value(w, item, depth + 1); !written) return written;
        // Tested after each item, so an oversized array stops early rather than after everything
        // has been written.
        if (w.bytes.size() - start > kMaxArrayLength) {
          return std::unexpected(protocol("array longer than 64 MiB"));
        }
      }
      store_u32(w, length_at, static_cast<std::uint32_t>(w.bytes.size() - start));
      return {};
    }
    case DBusValue::Kind::Struct: {
      const auto& fields = std::get<13>(s).fields;
      if (fields.empty()) return std::unexpected(protocol("a struct needs at least one field"));
      for (const auto& field : fields) {
        if (auto written = write_value(w, field, depth + 1); !written) return written;
      }
      return {};
    }
    case DBusValue::Kind::DictEntry: {
      const auto& entry = std::get<14>(s);
      // Relies on the enumerators' order: the basic kinds come first and Signature is the last of
      // them. Array, Struct, DictEntry and Variant lie above it and cannot be keys.
      if (static_cast<std::uint8_t>(entry.key.get().kind()) >
          static_cast<std::uint8_t>(DBusValue::Kind::Signature)) {
        return std::unexpected(protocol("dict entry key must be a basic type"));
      }
      if (auto written = write_value(w, entry.key.get(), depth + 1); !written) return written;
      return write_value(w, entry.value.get(), depth + 1);
    }
    case DBusValue::Kind::Variant: {
      const auto& inner = std::get<15>(s).inner.get();
      const std::string signature = value_signature(inner);
      // The derived signature can still be unusable, for instance "()" from an empty struct, or
      // text longer than the one-byte length can express.
      if (auto valid = validate_signature(signature); !valid) return valid;
      write_signature_bytes(w, signature);
      // The inner value pads itself from where the signature ended, so a variant's content can
      // begin at a different distance each time.
      return write_value(w, inner, depth + 1);
    }
  }
  return {};
}

// Reads one value of the single complete type `type`, starting with its padding, and leaves the
// position just behind it. Callers get `type` from split_single_type, since for basic codes only
// the first character is looked at.
DBusResult<DBusValue> read_value(WireReader& r, std::string_view type, int depth) {
  if (depth > kMaxDepth) return std::unexpected(protocol("value nests too deeply"));
  if (type.empty()) return std::unexpected(protocol("cannot read type "));
  // Every value costs its in-memory size, even when it is one byte on the wire, so a message of
  // many tiny values also reaches the bound.
  if (!charge(r, sizeof(DBusValue))) return std::unexpected(too_costly());
  // Reads a number whose alignment equals its size, which holds for each code that uses it. Signed
  // types and doubles are read as unsigned integers and converted in `make`.
  const auto fixed = [&]<class T>(auto make) -> DBusResult<DBusValue> {
    auto v = read_fixed<T>(r, sizeof(T));
    if (!v) return std::unexpected(v.error());
    return make(*v);
  };
  switch (type[0]) {
    case 'y': return fixed.operator()<std::uint8_t>([](auto v) { return DBusValue::byte(v); });
    case 'n':
      return fixed.operator()<std::uint16_t>(
          [](auto v) { return DBusValue::int16(static_cast<std::int16_t>(v)); });
    case 'q': return fixed.operator()<std::uint16_t>([](auto v) { return DBusValue::uint16(v); });
    case 'i':
      return fixed.operator()<std::uint32_t>(
          [](auto v) { return DBusValue::int32(static_cast<std::int32_t>(v)); });
    case 'u': return fixed.operator()<std::uint32_t>([](auto v) { return DBusValue::uint32(v); });
    case 'x':
      return fixed.operator()<std::uint64_t>(
          [](auto v) { return DBusValue::int64(static_cast<std::int64_t>(v)); });
    case 't': return fixed.operator()<std::uint64_t>([](auto v) { return DBusValue::uint64(v); });
    case 'd':
      return fixed.operator()<std::uint64_t>(
          [](auto v) { return DBusValue::dbl(std::bit_cast<double>(v)); });
    case 'b': {
      auto v = read_fixed<std::uint32_t>(r, 4);
      if (!v) return std::unexpected(v.error());
      if (*v > 1) return std::unexpected(protocol(lumo::format("boolean holds {}", *v)));
      return DBusValue::boolean(*v == 1);
    }
    case 's': {
      auto text = read_string(r);
      if (!text) return std::unexpected(text.error());
      return DBusValue::string(std::move(*text));
    }
    case 'o': {
      auto text = read_string(r);
      if (!text) return std::unexpected(text.error());
      if (!is_valid_object_path(*text)) {
        return std::unexpected(protocol("invalid object path " + *text));
      }
      return DBusValue::object_path(std::move(*text));
    }
    case 'g': {
      auto text = read_signature(r);
      if (!text) return std::unexpected(text.error());
      return DBusValue::signature(std::move(*text));
    }
    case 'a': {
      auto length = read_fixed<std::uint32_t>(r, 4);
      if (!length) return std::unexpected(length.error());
      if (*length > kMaxArrayLength) return std::unexpected(protocol("array longer than 64 MiB"));
      const std::string_view element = type.substr(1);
      if (element.empty()) return std::unexpected(protocol("empty signature"));
      // Comes before the end is computed, because the length does not include this padding. An
      // empty array has the padding too, and skipping it would misplace the value that follows.
      if (auto a = align(r, alignment_of(element[0])); !a) return std::unexpected(a.error());
      if (*length > r.bytes.size() - r.position) {
        return std::unexpected(protocol("array runs past the message"));
      }
      const std::size_t end = r.position + *length;
      // Fixed-size elements are taken as one block; the loop below handles the remaining types.
      if (const std::size_t size = packed_element_size(element); size != 0) {
        return read_packed(r, element, *length, size, depth);
      }
      std::vector<DBusValue> items;
      // Items have no count, only a total byte length. The position grows with each item, so the
      // loop either reaches `end` or fails.
      while (r.position < end) {
        auto item = read_value(r, element, depth + 1);
        if (!item) return item;
        // An item is bounded by the message, not by the array, so it can read into the bytes that
        // follow. With a length of 5, a string that takes 8 bytes would end 3 past the array.
        if (r.position > end) {
          return std::unexpected(protocol("array items overrun the array length"));
        }
        items.push_back(std::move(*item));
      }
      return DBusValue::array(std::string(element), std::move(items));
    }
    case '(': {
      if (auto a = align(r, 8); !a) return std::unexpected(a.error());
      if (type.size() < 2 || type.back() != ')') {
        return std::unexpected(protocol(lumo::format("cannot read type {}", type)));
      }
      // Without its brackets the struct's signature is a plain sequence of types, read one after
      // another. Each field aligns itself.
      std::string_view rest = type.substr(1, type.size() - 2);
      std::vector<DBusValue> fields;
      while (!rest.empty()) {
        auto split = split_single_type(rest);
        if (!split) return std::unexpected(split.error());
        auto field = read_value(r, split->first, depth + 1);
        if (!field) return field;
        fields.push_back(std::move(*field));
        rest = split->second;
      }
      return DBusValue::structure(std::move(fields));
    }
    case '{': {
      if (auto a = align(r, 8); !a) return std::unexpected(a.error());
      if (type.size() < 2 || type.back() != '}') {
        return std::unexpected(protocol(lumo::format("cannot read type {}", type)));
      }
      // The first half is the key's type and the rest is the value's.
      auto split = split_single_type(type.substr(1, type.size() - 2));
      if (!split) return std::unexpected(split.error());
      // The key and the value each live in their own heap cell.
      if (!charge(r, 2 * sizeof(DBusValue))) return std::unexpected(too_costly());
      auto key = read_value(r, split->first, depth + 1);
      if (!key) return key;
      auto value = read_value(r, split->second, depth + 1);
      if (!value) return value;
      return DBusValue::dict_entry(std::move(*key), std::move(*value));
    }
    case 'v': {
      auto signature = read_signature(r);
      if (!signature) return std::unexpected(signature.error());
      // The split views point into `signature`, which lives until the inner value has been read.
      auto split = split_single_type(*signature);
      if (!split) return std::unexpected(split.error());
      if (!split->second.empty()) {
        return std::unexpected(protocol("variant signature is not a single complete type"));
      }
      // The inner value gets a heap cell of its own, which is charged here in addition to what
      // read_value charges for it.
      if (!charge(r, sizeof(DBusValue))) return std::unexpected(too_costly());
      auto inner = read_value(r, split->first, depth + 1);
      if (!inner) return inner;
      return DBusValue::variant(std::move(*inner));
    }
    default: return std::unexpected(protocol(lumo::format("cannot read type {}", type)));
  }
}

// ---------------------------------------------------------------------------------------------
// Messages

DBusResult<std::vector<std::uint8_t>> marshal_message(const DBusMessage& m) {
  // Checks the required fields and names, writes the body, then the header, and joins them.
  // Nothing is returned on failure, so a caller never gets part of a message.
  const std::string type_name(message_type_name(m.message_type));
  const auto missing = [&](std::string_view what) {
    return std::unexpected(protocol(lumo::format("{} without {}", type_name, what)));
  };
  switch (m.message_type) {
    case MessageType::MethodCall:
      if (!m.path) return missing("a path");
      if (!m.member) return missing("a member");
      break;
    case MessageType::MethodReturn:
      if (!m.reply_serial) return missing("a reply serial");
      break;
    case MessageType::Error:
      if (!m.error_name || !m.reply_serial) return missing("an error name and reply serial");
      break;
    case MessageType::Signal:
      if (!m.path || !m.interface || !m.member) return missing("a path, interface and member");
      break;
  }
  // Only fields that are set are checked, which lets optional ones, such as a method call's
  // interface, stay out.
  if (m.path && !is_valid_object_path(*m.path)) {
    return std::unexpected(protocol("invalid object path " + *m.path));
  }
  if (m.interface && !is_valid_interface_name(*m.interface)) {
    return std::unexpected(protocol("invalid interface name " + *m.interface));
  }
  if (m.error_name && !is_valid_interface_name(*m.error_name)) {
    return std::unexpected(protocol("invalid error name " + *m.error_name));
  }
  if (m.member && !is_valid_member_name(*m.member)) {
    return std::unexpected(protocol("invalid member name " + *m.member));
  }
  if (m.destination && !is_valid_bus_name(*m.destination)) {
    return std::unexpected(protocol("invalid bus name " + *m.destination));
  }

  // The body is written first, since the header carries its length and its signature.
  WireWriter body;
  std::string signature;
  for (const auto& value : m.body) {
    if (auto written = write_value(body, value, 0); !written)
      return std::unexpected(written.error());
    // The types are simply joined: a string and an int32 give "si". The 255-byte limit applies to
    // the joined text, hence the check after the loop.
    signature += value_signature(value);
  }
  if (auto valid = validate_signature(signature); !valid) return std::unexpected(valid.error());

  std::vector<DBusValue> fields;
  // Each header field is a "(yv)" struct: a code and a variant that holds the value.
  const auto field = [&](std::uint8_t code, DBusValue value) {
    fields.push_back(DBusValue::structure(
        value_list(DBusValue::byte(code), DBusValue::variant(std::move(value)))));
  };
  // These codes come from the D-Bus protocol and mirror the switch in decode_message; a field
  // added on one side needs its case on the other.
  if (m.path) field(1, DBusValue::object_path(*m.path));
  if (m.interface) field(2, DBusValue::string(*m.interface));
  if (m.member) field(3, DBusValue::string(*m.member));
  if (m.error_name) field(4, DBusValue::string(*m.error_name));
  if (m.reply_serial) field(5, DBusValue::uint32(*m.reply_serial));
  if (m.destination) field(6, DBusValue::string(*m.destination));
  if (m.sender) field(7, DBusValue::string(*m.sender));
  // An empty body has no signature field, and decode_message treats a missing signature as no
  // values.
  if (!signature.empty()) field(8, DBusValue::signature(signature));

  WireWriter out;
  out.bytes.reserve(64 + body.bytes.size());
  // Announces little-endian order, so the writers for body and header must both be using it.
  out.put_u8('l');
  out.put_u8(static_cast<std::uint8_t>(m.message_type));
  out.put_u8(m.flags);
  out.put_u8(1);
  if (body.bytes.size() >= (std::uint64_t{1} << 32)) {
    return std::unexpected(protocol("body too long"));
  }
  // The fixed part ends at 12: four single bytes, then this length at 4 and the serial at 8. The
  // field array's own length fills 12 to 15, so its first struct starts at 16 without padding.
  out.put_u32(static_cast<std::uint32_t>(body.bytes.size()));
  out.put_u32(m.serial);
  if (auto written = write_value(out, DBusValue::array("(yv)", std::move(fields)), 0); !written) {
    return std::unexpected(written.error());
  }
  // The body must start at a multiple of 8, or the padding inside it would be wrong for the
  // reader. These bytes count neither in the field array's length nor in the body's.
  out.pad_to(8);
  if (out.bytes.size() + body.bytes.size() > kMaxMessageLength) {
    return std::unexpected(protocol("message longer than 128 MiB"));
  }
  out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
  return std::move(out.bytes);
}

namespace {

// The message, or only its header (fixed part and header fields) when `with_body` is false.
DBusResult<DBusMessage> decode_message(std::span<const std::uint8_t> bytes, bool with_body) {
  // The first byte gives the byte order, and nothing wider than a byte can be read before it is
  // known.
  if (bytes.empty() || (bytes[0] != 'l' && bytes[0] != 'B')) {
    return std::unexpected(protocol("unknown byte order mark"));
  }
  if (bytes.size() < 4) return std::unexpected(protocol("message truncated"));
  const std::uint8_t type = bytes[1];
  if (type < 1 || type > 4)
    return std::unexpected(protocol(lumo::format("unknown message type {}", type)));
  if (bytes[3] != 1) {
    return std::unexpected(protocol(lumo::format("unsupported protocol version {}", bytes[3])));
  }
  // Starts behind the four single bytes, which were read directly, and counts positions from the
  // message's first byte so that alignment comes out right.
  WireReader r{bytes, 4, bytes[0] == 'B'};
  auto body_length = read_fixed<std::uint32_t>(r, 4);
  if (!body_length) return std::unexpected(body_length.error());
  auto serial = read_fixed<std::uint32_t>(r, 4);
  if (!serial) return std::unexpected(serial.error());

  DBusMessage m;
  // The cast relies on the check above that the type lies between 1 and 4.
  m.message_type = static_cast<MessageType>(type);
  m.flags = bytes[2];
  m.serial = *serial;

  auto fields = read_value(r, "a(yv)", 0);
  if (!fields) return std::unexpected(fields.error());
  std::optional<std::string> signature;
  // The pointers from here on are used without a null check, because reading "a(yv)" yields an
  // unpacked array whose items are structs of a byte and a variant.
  for (const auto& element : fields->get_if<DBusArray>()->items) {
    const auto& parts = element.get_if<DBusStruct>()->fields;
    const std::uint8_t code = *parts[0].get_if<std::uint8_t>();
    const DBusValue& value = parts[1];
    // Gives nothing when the field does not hold text, so a field of the wrong type counts as
    // absent. If a code appears twice, the later one replaces the earlier.
    const auto text = [&]() -> std::optional<std::string> {
      auto t = value_as_text(value);
      return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
    };
    const auto* inner = &value.get_if<DBusVariant>()->inner.get();
    switch (code) {
      case 1: m.path = text(); break;
      case 2: m.interface = text(); break;
      case 3: m.member = text(); break;
      case 4: m.error_name = text(); break;
      case 5:
        if (const auto* u = inner->get_if<std::uint32_t>()) m.reply_serial = *u;
        break;
      case 6: m.destination = text(); break;
      case 7: m.sender = text(); break;
      case 8: signature = text(); break;
      case 9:
        // A count of zero is accepted, as it announces no descriptors.
        if (const auto* u = inner->get_if<std::uint32_t>(); u && *u != 0) {
          return std::unexpected(protocol("unix fds were not negotiated"));
        }
        break;
      // Field codes that are not known here are skipped rather than refused.
      default: break;
    }
  }
  if (auto a = align(r, 8); !a) return std::unexpected(a.error());
  // The span has to hold exactly one message: both missing and surplus bytes fail. This also
  // applies when only the header is wanted.
  if (bytes.size() - r.position != *body_length) {
    return std::unexpected(protocol("body length does not match the header"));
  }
  if (!with_body) return m;
  if (signature && !signature->empty()) {
    std::string_view rest = *signature;
    // Takes one type after another from the signature and reads its value, continuing at the
    // position where the last one ended.
    while (!rest.empty()) {
      auto split = split_single_type(rest);
      if (!split) return std::unexpected(split.error());
      auto value = read_value(r, split->first, 0);
      if (!value) return std::unexpected(value.error());
      m.body.push_back(std::move(*value));
      rest = split->second;
    }
  }
  // Bytes left over mean that the signature describes less than the body holds. A body without a
  // signature ends here as well.
  if (r.position != bytes.size()) return std::unexpected(protocol("body shorter than its length"));
  return m;
}

}  // namespace

DBusResult<DBusMessage> unmarshal_message(std::span<const std::uint8_t> bytes) {
  return decode_message(bytes, true);
}

DBusResult<DBusMessage> detail::unmarshal_header(std::span<const std::uint8_t> bytes) {
  // Returns the message with an empty body and leaves the body's content unchecked. The complete
  // message must still be passed, since its length is compared with the header.
  return decode_message(bytes, false);
}

}  // namespace lumo::platform
