#include "kit/core/foundation/l10n.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <unicode/numfmt.h>

#include "base/json.h"
#include "base/text.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/kit_resources.h"

namespace quorvin {

namespace {

using Table = std::map<std::string, std::string>;

std::shared_mutex& overrideMutex() {
  static std::shared_mutex m;
  return m;
}

std::optional<std::string>& overrideValue() {
  static std::optional<std::string> value;
  return value;
}

// Tables are parsed once on first use; the kit's tests check that each one parses.
std::unique_ptr<Table> loadTable(std::string_view localization) {
  auto text = kitResource(std::string(localization) + ".lproj/strings.json");
  if (!text) return nullptr;
  auto table = std::make_unique<Table>();
  murvel::json::Json doc = murvel::json::parse(*text);
  for (const auto& [k, v] : murvel::json::asObject(doc, "strings").items())
    (*table)[k] = murvel::json::asString(v, k);
  return table;
}

struct Tables {
  std::map<std::string, std::unique_ptr<Table>, std::less<>> byName;
};

const Tables& tables() {
  static const Tables all = [] {
    Tables t;
    for (const std::string& name : L10n::localizations())
      if (auto table = loadTable(name)) t.byName.emplace(name, std::move(table));
    return t;
  }();
  return all;
}

std::optional<std::string> chosenCode() {
  if (auto task = TaskLocals::current()->language) return task;
  return L10n::languageOverride();
}

// "de_DE.UTF-8@euro" -> "de"; "C" and "POSIX" name no language.
std::string languagePart(std::string_view entry) {
  std::string code(entry.substr(0, entry.find_first_of("_-.@")));
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (code == "c" || code == "posix") code.clear();
  return code;
}

// The first system language the kit has a table for.
std::optional<std::string> systemChoice() {
  for (const std::string& lang : L10n::systemLanguages()) {
    std::string code = languagePart(lang);
    if (!code.empty() && L10n::table(code)) return code;
  }
  return std::nullopt;
}

std::string replacePlaceholder(std::string text) {
  if (text.find(L10n::namePlaceholder) == std::string::npos) return text;
  std::string name = AppConfig::displayName();
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(L10n::namePlaceholder, at)) != std::string::npos;) {
    out.append(text, at, hit - at);
    out += name;
    at = hit + L10n::namePlaceholder.size();
  }
  out += std::string_view(text).substr(at);
  return out;
}

std::string formatInteger(std::int64_t value, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(locale, status));
  if (U_FAILURE(status) || !nf) return std::to_string(value);
  nf->setGroupingUsed(false);
  icu::UnicodeString out;
  nf->format(static_cast<int64_t>(value), out);
  return murvel::text::toUtf8(out);
}

struct Conversion {
  size_t end = 0;             // index after the conversion character
  int position = 0;           // 1-based, 0 when sequential
  bool zeroPad = false;
  bool leftAlign = false;
  size_t width = 0;
  enum Kind { text, integer, invalid } kind = invalid;
};

// Parses the placeholder starting at templ[at] == '%'.
Conversion parseConversion(std::string_view templ, size_t at) {
  Conversion s;
  size_t i = at + 1;
  auto digits = [&](size_t& value) {
    size_t start = i;
    while (i < templ.size() && templ[i] >= '0' && templ[i] <= '9' && i - start < 4) value = value * 10 + (templ[i++] - '0');
    return i > start;
  };
  size_t n = 0;
  size_t save = i;
  if (digits(n) && i < templ.size() && templ[i] == '$' && n > 0) {
    s.position = static_cast<int>(n);
    ++i;
  } else {
    i = save;
  }
  while (i < templ.size() && (templ[i] == '0' || templ[i] == '-')) {
    (templ[i] == '0' ? s.zeroPad : s.leftAlign) = true;
    ++i;
  }
  size_t width = 0;
  if (digits(width)) s.width = width;
  while (i < templ.size() && (templ[i] == 'l' || templ[i] == 'q' || templ[i] == 'z' || templ[i] == 'h')) ++i;
  if (i >= templ.size()) {
    s.end = templ.size();
    return s;
  }
  char c = templ[i];
  s.end = i + 1;
  if (c == '@' || c == 's') s.kind = Conversion::text;
  else if (c == 'd' || c == 'i' || c == 'u') s.kind = Conversion::integer;
  return s;
}

std::string pad(std::string value, const Conversion& s) {
  size_t length = murvel::text::graphemeLength(value);
  if (length >= s.width) return value;
  size_t missing = s.width - length;
  if (s.leftAlign) return value + std::string(missing, ' ');
  if (s.zeroPad && s.kind == Conversion::integer) {
    bool negative = !value.empty() && value[0] == '-';
    std::string out = negative ? "-" : "";
    out.append(missing, '0');
    out.append(value.begin() + (negative ? 1 : 0), value.end());
    return out;
  }
  return std::string(missing, ' ') + value;
}

}  // namespace

std::optional<std::string> L10n::languageOverride() {
  std::shared_lock lock(overrideMutex());
  return overrideValue();
}

void L10n::setLanguageOverride(std::optional<std::string> code) {
  std::unique_lock lock(overrideMutex());
  overrideValue() = std::move(code);
}

std::optional<std::string> L10n::taskLanguage() { return TaskLocals::current()->language; }

std::string L10n::language() {
  if (auto code = chosenCode()) return *code;
  if (auto code = systemChoice()) return *code;
  return "de";
}

std::string L10n::bundle() {
  if (auto code = chosenCode(); code && table(*code)) return *code;
  if (auto code = systemChoice()) return *code;
  return "de";
}

icu::Locale L10n::locale() {
  if (auto code = chosenCode()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale l = icu::Locale::forLanguageTag(*code, status);
    if (U_SUCCESS(status) && !l.isBogus()) return l;
    return icu::Locale::createFromName(code->c_str());
  }
  return icu::Locale::getDefault();
}

std::string L10n::string(std::string_view key) {
  const Table* t = table(bundle());
  if (t) {
    auto it = t->find(std::string(key));
    if (it != t->end()) return replacePlaceholder(it->second);
  }
  return replacePlaceholder(std::string(key));
}

std::string L10n::format(std::string_view key, const std::vector<FormatArg>& args) {
  return fill(string(key), args, locale());
}

std::string L10n::quoted(std::string_view text) { return format(L10n::key("quote.format"), {std::string(text)}); }

bool L10n::offersSiriPhrases(std::string_view language) {
  std::string lower = murvel::text::lowercased(language);
  return lower.rfind("de", 0) == 0;
}

bool L10n::offersSiriPhrases() { return offersSiriPhrases(language()); }

std::string L10n::fill(std::string_view templ, const std::vector<FormatArg>& args, const icu::Locale& locale) {
  std::string out;
  size_t next = 0;  // the sequential argument
  for (size_t i = 0; i < templ.size();) {
    if (templ[i] != '%') {
      out += templ[i++];
      continue;
    }
    if (i + 1 < templ.size() && templ[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Conversion s = parseConversion(templ, i);
    std::string_view written = templ.substr(i, s.end - i);
    size_t index = s.position > 0 ? static_cast<size_t>(s.position - 1) : next++;
    const FormatArg* arg = index < args.size() ? &args[index] : nullptr;
    if (s.kind == Conversion::text && arg && std::holds_alternative<std::string>(*arg)) {
      out += pad(std::get<std::string>(*arg), s);
    } else if (s.kind == Conversion::integer && arg && std::holds_alternative<std::int64_t>(*arg)) {
      out += pad(formatInteger(std::get<std::int64_t>(*arg), locale), s);
    } else {
      out += written;
    }
    i = s.end;
  }
  return out;
}

const std::map<std::string, std::string>* L10n::table(std::string_view localization) {
  const auto& byName = tables().byName;
  auto it = byName.find(localization);
  return it == byName.end() ? nullptr : it->second.get();
}

const std::vector<std::string>& L10n::localizations() {
  static const std::vector<std::string> offered = {"de", "en"};
  return offered;
}

std::vector<std::string> L10n::systemLanguages() {
  std::vector<std::string> out;
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) out.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      out.emplace_back(v);
      break;
    }
  return out;
}

L10n::TaskLanguage::TaskLanguage(std::string code)
    : scope_([&] {
        TaskLocalValues values = *TaskLocals::current();
        values.language = std::move(code);
        return values;
      }()) {}

}  // namespace quorvin
