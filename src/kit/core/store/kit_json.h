// JSON coding shared by the kit's records and files: the store's coders (compact,
// sorted keys, ISO 8601 dates in whole seconds) and tolerant field reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"
#include "base/json.h"
#include "base/uuid.h"

namespace quorvin::kitjson {

using Json = murvel::json::Json;
using murvel::TimePoint;
using murvel::Uuid;

// Compact text with sorted keys; a non-finite number is an EncodeError.
std::string encode(const Json& value);
// Parses text; malformed text is a DecodeError.
Json decode(std::string_view text);

// An ISO 8601 internet date-time (whole seconds written; offsets accepted when read).
std::optional<TimePoint> parseDate(const Json& value);
Json encodeDate(TimePoint t);

// The value under key when it decodes as T, else nothing: missing, null, a wrong type
// and an undecodable value all read as nothing.
template <class T>
std::optional<T> tolerant(const Json& obj, std::string_view key) {
  const Json* v = murvel::json::find(obj, key);
  if (!v) return std::nullopt;
  try {
    return murvel::json::Coder<T>::decode(*v, key);
  } catch (const murvel::json::DecodeError&) {
    return std::nullopt;
  }
}

// A list of strings taken whole, or nothing when the value is not one.
std::optional<std::vector<std::string>> tolerantStrings(const Json& obj, std::string_view key);

// "schemaVersion" when it is a whole number (the one rule of base/json.h), else nothing.
std::optional<std::int64_t> schemaVersion(const Json& obj);

// The normalised form of a phrase: split at Unicode white space, empty pieces dropped,
// joined by one space. `phraseKey` also lower-cases it without locale (root).
std::string normalizedPhrase(std::string_view text);
std::string phraseKey(std::string_view text);
// Equality under canonical equivalence.
bool sameText(std::string_view a, std::string_view b);

}  // namespace quorvin::kitjson
