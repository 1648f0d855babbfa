/*
 * Turns JSON values into text and back, and reads fields so that an unusable one gives nothing
 * instead of an exception. The phrase helpers share one path: phraseKey lower-cases what
 * normalizedPhrase returns.
 */
#include "kit/core/store/kit_json.h"

#include <unicode/uchar.h>

#include "base/text.h"

namespace quorvin::kitjson {

namespace mj = murvel::json;

std::string encode(const Json& value) {
  if (!mj::allFinite(value)) throw mj::EncodeError("non-finite number");
  return value.dump();
}

Json decode(std::string_view text) { return mj::parse(text); }

std::optional<TimePoint> parseDate(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return murvel::parseIsoDate(value.get<std::string>());
}

Json encodeDate(TimePoint t) { return murvel::formatIsoDate(t); }

std::optional<std::vector<std::string>> tolerantStrings(const Json& obj, std::string_view key) {
  const Json* v = mj::find(obj, key);
  if (!v) return std::nullopt;
  try {
    // A wrong element makes stringList throw, so the caller gets nothing rather than a partial
    // list.
    return mj::stringList(*v, key);
  } catch (const mj::DecodeError&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> schemaVersion(const Json& obj) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find("schemaVersion");
  if (it == obj.end() || !mj::isWholeNumber(*it)) return std::nullopt;
  return mj::asInt(*it, "schemaVersion");
}

std::string normalizedPhrase(std::string_view text) {
  icu::UnicodeString s = murvel::text::toIcu(text);
  icu::UnicodeString out;
  icu::UnicodeString piece;
  auto flush = [&] {
    // Leading or doubled white space finds piece empty and adds nothing, so "  a  b " becomes "a
    // b".
    if (piece.isEmpty()) return;
    if (!out.isEmpty()) out.append(static_cast<UChar>(' '));
    out.append(piece);
    piece.remove();
  };
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    if (u_isUWhiteSpace(c)) flush();
    else piece.append(c);
    // A code point outside the BMP takes two UTF-16 units, so the index must advance by its
    // length.
    i += U16_LENGTH(c);
  }
  flush();
  return murvel::text::toUtf8(out);
}

std::string phraseKey(std::string_view text) { return murvel::text::lowercased(normalizedPhrase(text)); }

// Comparing the bytes first spares the normalisation when both texts are identical.
bool sameText(std::string_view a, std::string_view b) { return a == b || murvel::text::nfc(a) == murvel::text::nfc(b); }

}  // namespace quorvin::kitjson
