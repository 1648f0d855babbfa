// The closed vocabularies of the user's dictation settings: hotkey, HUD position, spoken
// language, output language and audio retention. Each is stored in the workspace file by
// its raw value and carries the German texts the pages show.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace murvel {

// Which key starts dictation. On Linux the keys are right Alt, right Ctrl (Fn cannot be
// seen), right Super and Ctrl+Alt+Space; the stored raw values keep their old names.
enum class HotkeyChoice { rightOption, fnKey, rightCommand, optionSpace };

enum class HUDPosition { bottomCenter, topNotch };

// `automatic` is stored as "auto".
enum class LanguagePreference {
  automatic, german, english, spanish, french, italian, portuguese, dutch, polish, russian,
  ukrainian, czech, slovak, hungarian, romanian, bulgarian, croatian, slovenian, danish,
  swedish, finnish, estonian, latvian, lithuanian, greek, maltese
};

enum class AudioRetentionPolicy { never, days7, days30 };

// Raw values (also the identifiers and the JSON forms).
std::string_view rawValue(HotkeyChoice v);
std::string_view rawValue(HUDPosition v);
std::string_view rawValue(LanguagePreference v);
std::string_view rawValue(AudioRetentionPolicy v);

// Exact, case-sensitive construction from a raw value; anything else gives nullopt.
template <class E> std::optional<E> fromRawValue(std::string_view raw);
template <> std::optional<HotkeyChoice> fromRawValue<HotkeyChoice>(std::string_view raw);
template <> std::optional<HUDPosition> fromRawValue<HUDPosition>(std::string_view raw);
template <> std::optional<LanguagePreference> fromRawValue<LanguagePreference>(std::string_view raw);
template <> std::optional<AudioRetentionPolicy> fromRawValue<AudioRetentionPolicy>(std::string_view raw);

// Every case in declaration order (the order pickers list them in).
template <class E> const std::vector<E>& allCases();
template <> const std::vector<HotkeyChoice>& allCases<HotkeyChoice>();
template <> const std::vector<HUDPosition>& allCases<HUDPosition>();
template <> const std::vector<LanguagePreference>& allCases<LanguagePreference>();
template <> const std::vector<AudioRetentionPolicy>& allCases<AudioRetentionPolicy>();

std::string_view title(HotkeyChoice v);
std::string_view badge(HotkeyChoice v);
// The keys as the object inside a sentence: a single key takes its article ("Halte die
// rechte Alt-Taste gedrückt").
std::string_view inSentence(HotkeyChoice v);
bool isModifierOnly(HotkeyChoice v);
std::string_view behaviorHint(HotkeyChoice v);

std::string_view title(HUDPosition v);

std::string_view title(LanguagePreference v);        // German name for pickers
std::string_view englishName(LanguagePreference v);  // used inside English model instructions
std::string_view isoCode(LanguagePreference v);      // handed to speech recognition; "auto" for automatic
std::string_view bcp47(LanguagePreference v);
std::string shortCode(LanguagePreference v);         // "AUTO", else the upper-case ISO code
// The 25 concrete languages: every case but automatic, in declaration order.
const std::vector<LanguagePreference>& supportedLanguages();

std::string_view title(AudioRetentionPolicy v);
std::optional<int> retentionDays(AudioRetentionPolicy v);

// No translation, or translation into one language.
class OutputLanguagePreference {
public:
  static OutputLanguagePreference sameAsSpoken() { return OutputLanguagePreference(); }
  static OutputLanguagePreference translate(LanguagePreference language) {
    return OutputLanguagePreference(language);
  }

  bool isSameAsSpoken() const { return !payload_; }
  // The payload of `translate`, also when it is `automatic`.
  std::optional<LanguagePreference> payload() const { return payload_; }

  // "sameAsSpoken", else the payload's raw value. Also the JSON form.
  std::string_view id() const;
  // "Wie gesprochen", else "→ " and the payload's title.
  std::string title() const;
  // None for sameAsSpoken and for translate(automatic).
  std::optional<LanguagePreference> targetLanguage() const;

  // sameAsSpoken, then translate for each supported language (26 options).
  static const std::vector<OutputLanguagePreference>& allOptions();

  // "sameAsSpoken" gives sameAsSpoken; any other string names a language, and "auto" or an
  // unknown string gives sameAsSpoken too. Only a non-string fails.
  static OutputLanguagePreference fromJson(const json::Json& value);
  json::Json toJson() const { return std::string(id()); }

  bool operator==(const OutputLanguagePreference&) const = default;

private:
  OutputLanguagePreference() = default;
  explicit OutputLanguagePreference(LanguagePreference l) : payload_(l) {}
  std::optional<LanguagePreference> payload_;
};

// JSON: one string, the raw value; an unknown string or a non-string is a DecodeError.
template <class E>
json::Json toJson(E v) requires requires { rawValue(v); } {
  return std::string(rawValue(v));
}

}  // namespace murvel

namespace murvel::json {

template <class E>
struct EnumCoder {
  static E decode(const Json& v, std::string_view what) {
    std::string raw = asString(v, what);
    if (auto c = fromRawValue<E>(raw)) return *c;
    throw DecodeError("unknown value for \"" + std::string(what) + "\"");
  }
};
template <> struct Coder<HotkeyChoice> : EnumCoder<HotkeyChoice> {};
template <> struct Coder<HUDPosition> : EnumCoder<HUDPosition> {};
template <> struct Coder<LanguagePreference> : EnumCoder<LanguagePreference> {};
template <> struct Coder<AudioRetentionPolicy> : EnumCoder<AudioRetentionPolicy> {};
template <> struct Coder<OutputLanguagePreference> {
  static OutputLanguagePreference decode(const Json& v, std::string_view) {
    return OutputLanguagePreference::fromJson(v);
  }
};

}  // namespace murvel::json

template <>
struct std::hash<murvel::OutputLanguagePreference> {
  size_t operator()(const murvel::OutputLanguagePreference& o) const noexcept {
    auto p = o.payload();
    return p ? static_cast<size_t>(*p) + 1 : 0;
  }
};
