/*
 * Parses and writes JSON text and converts single values strictly to C++ types. The conversions
 * report a wrong type through one throwing helper that names the value, and the lookups treat null
 * like a missing key. The whole-number rule is kept in one predicate, which the integer
 * conversions rely on before they cast.
 */
#include "base/json.h"

#include <cmath>
#include <limits>

namespace murvel::json {

namespace {

[[noreturn]] void wrongType(std::string_view what, const char* expected) {
  throw DecodeError("\"" + std::string(what) + "\" is not " + expected);
}

}  // namespace

std::string_view withoutNulPadding(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

Json parse(std::string_view text) {
  text = withoutNulPadding(text);
  // nlohmann's reader stops at a NUL and would take "{} <NUL> anything" as "{}".
  if (text.find('\0') != std::string_view::npos) throw DecodeError("malformed JSON: NUL byte");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw DecodeError(std::string("malformed JSON: ") + e.what());
  }
}

// Recurses through objects and arrays and stops at the first NaN or infinity. Only floats can
// fail: integers, strings, booleans and null count as finite.
bool allFinite(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
      for (const Json& e : value)
        if (!allFinite(e)) return false;
      return true;
    default:
      return true;
  }
}

std::string dump(const Json& value) {
  // Tested up front because the library writes a non-finite number as null, which would lose the
  // value without an error.
  if (!allFinite(value)) throw EncodeError("a number is not finite");
  try {
    // Invalid UTF-8 would throw; replace rather than lose the whole document.
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  } catch (const Json::exception& e) {
    throw EncodeError(e.what());
  }
}

bool isWholeNumber(const Json& v) {
  if (v.is_number_integer()) {
    // The library reports unsigned values as integers too, and only those can lie above the int64
    // maximum. 9223372036854775808 is therefore refused here.
    if (v.is_number_unsigned())
      return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return true;
  }
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  // 2^63 is the first double past int64's range.
  return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

bool asBool(const Json& v, std::string_view what) {
  if (!v.is_boolean()) wrongType(what, "a boolean");
  return v.get<bool>();
}

std::int64_t asInt(const Json& v, std::string_view what) {
  if (!isWholeNumber(v)) wrongType(what, "a whole number");
  // The check above has bounded the float and ruled out a fraction, so the cast is exact: 2.0
  // gives 2, while 2.5 has already thrown.
  if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  return v.get<std::int64_t>();
}

int Coder<int>::decode(const Json& v, std::string_view w) {
  std::int64_t i = asInt(v, w);
  // A value such as 3000000000 passes the int64 check but does not fit a 32-bit int, so it is
  // refused rather than narrowed.
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
    wrongType(w, "a whole number in range");
  return static_cast<int>(i);
}

double asDouble(const Json& v, std::string_view what) {
  if (!v.is_number()) wrongType(what, "a number");
  return v.get<double>();
}

std::string asString(const Json& v, std::string_view what) {
  if (!v.is_string()) wrongType(what, "a string");
  return v.get<std::string>();
}

// Returns its own argument, so the result lives only as long as the value passed in.
const Json& asObject(const Json& v, std::string_view what) {
  if (!v.is_object()) wrongType(what, "an object");
  return v;
}

const Json& asArray(const Json& v, std::string_view what) {
  if (!v.is_array()) wrongType(what, "an array");
  return v;
}

const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) throw DecodeError("not an object");
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Points into obj. It must not be used after obj is destroyed or the entry is removed.
  return &*it;
}

const Json& requiredValue(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (!v) throw DecodeError("missing key \"" + std::string(key) + "\"");
  return *v;
}

std::vector<std::string> stringList(const Json& array, std::string_view what) {
  return decodeList<std::string>(array, what, [&](const Json& e) { return asString(e, what); });
}

Uuid Coder<Uuid>::decode(const Json& v, std::string_view w) {
  // A value that is not a string already throws in asString; the error below is for a string with
  // the wrong form.
  if (auto u = Uuid::parse(asString(v, w))) return *u;
  throw DecodeError("\"" + std::string(w) + "\" is not a UUID");
}

TimePoint Coder<TimePoint>::decode(const Json& v, std::string_view w) {
  if (auto t = parseIsoDate(asString(v, w))) return *t;
  throw DecodeError("\"" + std::string(w) + "\" is not an ISO 8601 date");
}

double finiteOr(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

}  // namespace murvel::json
