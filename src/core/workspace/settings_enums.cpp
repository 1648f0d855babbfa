#include "core/workspace/settings_enums.h"

#include <array>

#include "base/text.h"

namespace murvel {

namespace {

struct HotkeyInfo {
  HotkeyChoice value;
  std::string_view raw, title, badge;
  bool modifierOnly;
  std::string_view inSentence;
};

constexpr std::array<HotkeyInfo, 4> kHotkeys{{
    {HotkeyChoice::rightOption, "rightOption", "Rechte Alt-Taste", "Alt Rechts", true, "die rechte Alt-Taste"},
    {HotkeyChoice::fnKey, "fnKey", "Rechte Strg-Taste", "Strg Rechts", true, "die rechte Strg-Taste"},
    {HotkeyChoice::rightCommand, "rightCommand", "Rechte Super-Taste", "Super Rechts", true, "die rechte Super-Taste"},
    {HotkeyChoice::optionSpace, "optionSpace", "Strg + Alt + Leertaste", "Strg Alt Space", false,
     "Strg + Alt + Leertaste"},
}};

struct HudInfo {
  HUDPosition value;
  std::string_view raw, title;
};

constexpr std::array<HudInfo, 2> kHud{{
    {HUDPosition::bottomCenter, "bottomCenter", "Unten mittig"},
    {HUDPosition::topNotch, "topNotch", "Oben an der Notch"},
}};

struct LanguageInfo {
  LanguagePreference value;
  std::string_view raw, title, englishName, iso, bcp47;
};

using L = LanguagePreference;
constexpr std::array<LanguageInfo, 26> kLanguages{{
    {L::automatic, "auto", "Automatisch (25 Sprachen)", "the spoken language", "auto", "de-DE"},
    {L::german, "german", "Deutsch", "German", "de", "de-DE"},
    {L::english, "english", "Englisch", "English", "en", "en-US"},
    {L::spanish, "spanish", "Spanisch", "Spanish", "es", "es-ES"},
    {L::french, "french", "Französisch", "French", "fr", "fr-FR"},
    {L::italian, "italian", "Italienisch", "Italian", "it", "it-IT"},
    {L::portuguese, "portuguese", "Portugiesisch", "Portuguese", "pt", "pt-PT"},
    {L::dutch, "dutch", "Niederländisch", "Dutch", "nl", "nl-NL"},
    {L::polish, "polish", "Polnisch", "Polish", "pl", "pl-PL"},
    {L::russian, "russian", "Russisch", "Russian", "ru", "ru-RU"},
    {L::ukrainian, "ukrainian", "Ukrainisch", "Ukrainian", "uk", "uk-UA"},
    {L::czech, "czech", "Tschechisch", "Czech", "cs", "cs-CZ"},
    {L::slovak, "slovak", "Slowakisch", "Slovak", "sk", "sk-SK"},
    {L::hungarian, "hungarian", "Ungarisch", "Hungarian", "hu", "hu-HU"},
    {L::romanian, "romanian", "Rumänisch", "Romanian", "ro", "ro-RO"},
    {L::bulgarian, "bulgarian", "Bulgarisch", "Bulgarian", "bg", "bg-BG"},
    {L::croatian, "croatian", "Kroatisch", "Croatian", "hr", "hr-HR"},
    {L::slovenian, "slovenian", "Slowenisch", "Slovenian", "sl", "sl-SI"},
    {L::danish, "danish", "Dänisch", "Danish", "da", "da-DK"},
    {L::swedish, "swedish", "Schwedisch", "Swedish", "sv", "sv-SE"},
    {L::finnish, "finnish", "Finnisch", "Finnish", "fi", "fi-FI"},
    {L::estonian, "estonian", "Estnisch", "Estonian", "et", "et-EE"},
    {L::latvian, "latvian", "Lettisch", "Latvian", "lv", "lv-LV"},
    {L::lithuanian, "lithuanian", "Litauisch", "Lithuanian", "lt", "lt-LT"},
    {L::greek, "greek", "Griechisch", "Greek", "el", "el-GR"},
    {L::maltese, "maltese", "Maltesisch", "Maltese", "mt", "mt-MT"},
}};

struct RetentionInfo {
  AudioRetentionPolicy value;
  std::string_view raw, title;
  int days;  // 0: not kept
};

constexpr std::array<RetentionInfo, 3> kRetention{{
    {AudioRetentionPolicy::never, "never", "Nie", 0},
    {AudioRetentionPolicy::days7, "days7", "7 Tage", 7},
    {AudioRetentionPolicy::days30, "days30", "30 Tage", 30},
}};

// Tables are in declaration order, so the enumerator is the index.
template <class Table, class E>
const auto& info(const Table& table, E v) {
  return table[static_cast<size_t>(v)];
}

template <class Table>
auto lookup(const Table& table, std::string_view raw) -> std::optional<decltype(table[0].value)> {
  for (const auto& row : table)
    if (row.raw == raw) return row.value;
  return std::nullopt;
}

template <class Table>
auto casesOf(const Table& table) {
  std::vector<decltype(table[0].value)> out;
  for (const auto& row : table) out.push_back(row.value);
  return out;
}

}  // namespace

std::string_view rawValue(HotkeyChoice v) { return info(kHotkeys, v).raw; }
std::string_view rawValue(HUDPosition v) { return info(kHud, v).raw; }
std::string_view rawValue(LanguagePreference v) { return info(kLanguages, v).raw; }
std::string_view rawValue(AudioRetentionPolicy v) { return info(kRetention, v).raw; }

template <> std::optional<HotkeyChoice> fromRawValue<HotkeyChoice>(std::string_view raw) {
  return lookup(kHotkeys, raw);
}
template <> std::optional<HUDPosition> fromRawValue<HUDPosition>(std::string_view raw) {
  return lookup(kHud, raw);
}
template <> std::optional<LanguagePreference> fromRawValue<LanguagePreference>(std::string_view raw) {
  return lookup(kLanguages, raw);
}
template <> std::optional<AudioRetentionPolicy> fromRawValue<AudioRetentionPolicy>(std::string_view raw) {
  return lookup(kRetention, raw);
}

template <> const std::vector<HotkeyChoice>& allCases<HotkeyChoice>() {
  static const auto cases = casesOf(kHotkeys);
  return cases;
}
template <> const std::vector<HUDPosition>& allCases<HUDPosition>() {
  static const auto cases = casesOf(kHud);
  return cases;
}
template <> const std::vector<LanguagePreference>& allCases<LanguagePreference>() {
  static const auto cases = casesOf(kLanguages);
  return cases;
}
template <> const std::vector<AudioRetentionPolicy>& allCases<AudioRetentionPolicy>() {
  static const auto cases = casesOf(kRetention);
  return cases;
}

std::string_view title(HotkeyChoice v) { return info(kHotkeys, v).title; }
std::string_view badge(HotkeyChoice v) { return info(kHotkeys, v).badge; }
std::string_view inSentence(HotkeyChoice v) { return info(kHotkeys, v).inSentence; }
bool isModifierOnly(HotkeyChoice v) { return info(kHotkeys, v).modifierOnly; }
std::string_view behaviorHint(HotkeyChoice v) {
  return v == HotkeyChoice::optionSpace ? "Tippen zum Starten & Beenden."
                                        : "Gedrückt halten zum Sprechen · Zweimal kurz tippen für Freihändig.";
}

std::string_view title(HUDPosition v) { return info(kHud, v).title; }

std::string_view title(LanguagePreference v) { return info(kLanguages, v).title; }
std::string_view englishName(LanguagePreference v) { return info(kLanguages, v).englishName; }
std::string_view isoCode(LanguagePreference v) { return info(kLanguages, v).iso; }
std::string_view bcp47(LanguagePreference v) { return info(kLanguages, v).bcp47; }
std::string shortCode(LanguagePreference v) {
  if (v == LanguagePreference::automatic) return "AUTO";
  return text::uppercased(isoCode(v));
}

const std::vector<LanguagePreference>& supportedLanguages() {
  static const std::vector<LanguagePreference> languages(allCases<LanguagePreference>().begin() + 1,
                                                         allCases<LanguagePreference>().end());
  return languages;
}

std::string_view title(AudioRetentionPolicy v) { return info(kRetention, v).title; }
std::optional<int> retentionDays(AudioRetentionPolicy v) {
  int d = info(kRetention, v).days;
  return d > 0 ? std::optional<int>(d) : std::nullopt;
}

std::string_view OutputLanguagePreference::id() const {
  return payload_ ? rawValue(*payload_) : std::string_view("sameAsSpoken");
}

std::string OutputLanguagePreference::title() const {
  if (!payload_) return "Wie gesprochen";
  return "→ " + std::string(murvel::title(*payload_));
}

std::optional<LanguagePreference> OutputLanguagePreference::targetLanguage() const {
  if (!payload_ || *payload_ == LanguagePreference::automatic) return std::nullopt;
  return payload_;
}

const std::vector<OutputLanguagePreference>& OutputLanguagePreference::allOptions() {
  static const std::vector<OutputLanguagePreference> options = [] {
    std::vector<OutputLanguagePreference> out{sameAsSpoken()};
    for (LanguagePreference l : supportedLanguages()) out.push_back(translate(l));
    return out;
  }();
  return options;
}

OutputLanguagePreference OutputLanguagePreference::fromJson(const json::Json& value) {
  std::string raw = json::asString(value, "outputLanguage");
  if (raw == "sameAsSpoken") return sameAsSpoken();
  auto language = fromRawValue<LanguagePreference>(raw);
  if (!language || *language == LanguagePreference::automatic) return sameAsSpoken();
  return translate(*language);
}

}  // namespace murvel
