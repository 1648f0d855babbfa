// JSON coding helpers shared by every stored format.
//
// Decoding rules: a missing key or one holding null takes the field's default; a value
// of the wrong JSON type, an unknown case name or one malformed list element fails the
// whole document (DecodeError); keys that are not fields are ignored.
// Encoding: keys sorted (nlohmann::json objects are std::map backed), pretty-printed,
// and a non-finite number never reaches the text (EncodeError).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/iso_date.h"
#include "base/uuid.h"

namespace murvel::json {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class EncodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Parses UTF-8 JSON text; malformed text is a DecodeError. A complete document followed
// only by NUL bytes (the padding a crash can leave at the end of a file) is read; a NUL
// anywhere else is malformed.
Json parse(std::string_view text);

// `text` without its trailing NUL bytes; both readers start from this.
std::string_view withoutNulPadding(std::string_view text);

// Pretty-printed text with sorted keys and a trailing newline. Throws EncodeError
// when the value holds a NaN or an infinity anywhere.
std::string dump(const Json& value);

// True when every number in the value is finite.
bool allFinite(const Json& value);

// The one rule for whole numbers: JSON integers, and floats with no fraction (2.0),
// within the range of int64.
bool isWholeNumber(const Json& value);

// Strict conversions of one value; a wrong type is a DecodeError naming `what`.
bool asBool(const Json& v, std::string_view what);
std::int64_t asInt(const Json& v, std::string_view what);   // whole numbers only
double asDouble(const Json& v, std::string_view what);      // any number
std::string asString(const Json& v, std::string_view what);
const Json& asObject(const Json& v, std::string_view what);
const Json& asArray(const Json& v, std::string_view what);

// The value under key, or nullptr when it is missing or null. `obj` must be an object.
const Json* find(const Json& obj, std::string_view key);

// Conversion used by the field helpers below.
template <class T> struct Coder;
template <> struct Coder<bool> {
  static bool decode(const Json& v, std::string_view w) { return asBool(v, w); }
};
template <> struct Coder<std::int64_t> {
  static std::int64_t decode(const Json& v, std::string_view w) { return asInt(v, w); }
};
template <> struct Coder<int> {
  static int decode(const Json& v, std::string_view w);
};
template <> struct Coder<double> {
  static double decode(const Json& v, std::string_view w) { return asDouble(v, w); }
};
template <> struct Coder<std::string> {
  static std::string decode(const Json& v, std::string_view w) { return asString(v, w); }
};

// UUIDs as canonical upper-case text; dates as ISO 8601 whole-second UTC text.
template <> struct Coder<Uuid> {
  static Uuid decode(const Json& v, std::string_view w);
};
template <> struct Coder<TimePoint> {
  static TimePoint decode(const Json& v, std::string_view w);
};
inline Json encode(const Uuid& u) { return u.str(); }
inline Json encode(TimePoint t) { return formatIsoDate(t); }

// Missing or null takes `fallback`; a present value must decode.
template <class T>
T field(const Json& obj, std::string_view key, T fallback) {
  const Json* v = find(obj, key);
  return v ? Coder<T>::decode(*v, key) : std::move(fallback);
}

// Missing or null gives nullopt.
template <class T>
std::optional<T> optionalField(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (!v) return std::nullopt;
  return Coder<T>::decode(*v, key);
}

// Missing or null is a DecodeError.
template <class T>
T requiredField(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (!v) throw DecodeError("missing key \"" + std::string(key) + "\"");
  return Coder<T>::decode(*v, key);
}

// A required value that must be present (not null) but of any type.
const Json& requiredValue(const Json& obj, std::string_view key);

// Decodes every element with `decodeElement`; one failing element fails the list.
template <class T, class F>
std::vector<T> decodeList(const Json& array, std::string_view what, F&& decodeElement) {
  const Json& a = asArray(array, what);
  std::vector<T> out;
  out.reserve(a.size());
  for (const Json& e : a) out.push_back(decodeElement(e));
  return out;
}

// List field: missing or null takes `fallback`.
template <class T, class F>
std::vector<T> listField(const Json& obj, std::string_view key, std::vector<T> fallback,
                         F&& decodeElement) {
  const Json* v = find(obj, key);
  if (!v) return fallback;
  return decodeList<T>(*v, key, std::forward<F>(decodeElement));
}

// A list of strings, strictly.
std::vector<std::string> stringList(const Json& array, std::string_view what);

// Closed vocabularies: a table of (case, raw value) pairs.
template <class E>
using CaseTable = std::vector<std::pair<E, std::string_view>>;

template <class E>
std::optional<E> caseFromRaw(const CaseTable<E>& table, std::string_view raw) {
  for (const auto& [c, r] : table)
    if (r == raw) return c;
  return std::nullopt;
}

template <class E>
std::string_view rawOfCase(const CaseTable<E>& table, E value) {
  for (const auto& [c, r] : table)
    if (c == value) return r;
  throw EncodeError("enumeration value without raw text");
}

// Decodes a string into a case; an unknown name is a DecodeError.
template <class E>
E decodeCase(const CaseTable<E>& table, const Json& v, std::string_view what) {
  std::string raw = asString(v, what);
  if (auto c = caseFromRaw(table, raw)) return *c;
  throw DecodeError("unknown value for \"" + std::string(what) + "\"");
}

template <class E>
E caseField(const Json& obj, std::string_view key, const CaseTable<E>& table, E fallback) {
  const Json* v = find(obj, key);
  return v ? decodeCase(table, *v, key) : fallback;
}

// A finite double; NaN and infinities become `fallback` before they are stored.
double finiteOr(double value, double fallback);

}  // namespace murvel::json
