// The kit's user-facing texts, looked up by key in the string tables compiled into
// the kit (resources/kit/<language>.lproj/strings.json).
//
// Language: the calling task's language (TaskLanguage scope), else the process-wide
// override, else the system's choice among the tables. "@APP@" in a text becomes
// AppConfig::displayName(). Templates are filled by a checked formatter: a placeholder
// that does not match its argument stays visible in the text as written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unicode/locid.h>

#include "kit/core/foundation/task_locals.h"

namespace quorvin {

// One argument of a template: text (%@, %s) or a whole number (%d, %ld, %lld, %i, %u).
using FormatArg = std::variant<std::string, std::int64_t>;

class L10n {
public:
  L10n() = delete;

  static constexpr std::string_view namePlaceholder = "@APP@";

  // Marks a literal as a string-table key (the key tests find every marked key).
  static constexpr std::string_view key(std::string_view k) { return k; }

  static std::optional<std::string> languageOverride();
  static void setLanguageOverride(std::optional<std::string> code);
  static std::optional<std::string> taskLanguage();

  // The code in effect: the chosen one, else the system's choice among the tables, else "de".
  static std::string language();
  // The localisation whose table answers: the chosen code when a table of that name
  // exists, else the system's choice (the "bundle itself"). Always one of the tables.
  static std::string bundle();
  // The chosen code as a locale, else the system's current locale.
  static icu::Locale locale();

  static std::string string(std::string_view key);
  static std::string format(std::string_view key, const std::vector<FormatArg>& args);
  static std::string quoted(std::string_view text);
  static bool offersSiriPhrases(std::string_view language);
  static bool offersSiriPhrases();

  // Fills `templ` with `args` in `locale`. Accepted: %@ %s (text), %d %i %u %ld %lld
  // (whole number, optional flag 0 and width, e.g. %02d), positional %1$@, and %%.
  // A placeholder whose argument is missing or of the other kind is left as written.
  static std::string fill(std::string_view templ, const std::vector<FormatArg>& args, const icu::Locale& locale);

  // The table of one localisation ("de", "en"); nothing when the kit has none of that name.
  static const std::map<std::string, std::string>* table(std::string_view localization);
  // The localisations the kit offers, in the order the system's choice falls back through.
  static const std::vector<std::string>& localizations();
  // The system's preferred languages, from $LANGUAGE, $LC_ALL, $LC_MESSAGES and $LANG.
  static std::vector<std::string> systemLanguages();

  // Binds the calling task's language for the lifetime of the object (see TaskLocals).
  class TaskLanguage {
  public:
    explicit TaskLanguage(std::string code);

  private:
    TaskLocals::Scope scope_;
  };
};

}  // namespace quorvin
