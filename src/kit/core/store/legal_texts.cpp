/*
 * Loads the legal documents from the resources, puts the publisher's values in place of their
 * {{KEY}} placeholders and builds the list of licence notices. For a document, load settles the
 * language, raw fetches the text and fill substitutes the values, after omitSections has taken out
 * the blocks that need a missing ustID. A placeholder without a value stays in the filled text.
 * launchProblems relies on that: it runs the same fill over the documents in both languages and
 * reports what placeholders still finds.
 */
#include "kit/core/store/legal_texts.h"

#include <algorithm>
#include <regex>

#include <unicode/ustring.h>

#include "base/text.h"
#include "kit/core/foundation/kit_resources.h"
#include "kit/core/foundation/l10n.h"

namespace quorvin {

using K = AppConfig::LegalKey;

namespace {

// Keeps empty pieces, so joining the result with the same separator restores the text exactly; an
// empty text gives one empty piece. The separator must not be empty, or the search position would
// never advance.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t hit = s.find(sep, at);
    out.emplace_back(s.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) return out;
    at = hit + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += glue;
    out += parts[i];
  }
  return out;
}

std::string trimSpacesTabs(std::string_view s) {
  return std::string(murvel::text::trimWhere(s, murvel::text::isSpaceOrTab));
}

std::string placeholder(K key) { return "{{" + std::string(AppConfig::rawValue(key)) + "}}"; }

bool validUtf8(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), &status);
  // The call only measures, with no output buffer. Valid text therefore ends in an overflow
  // status, or in success when it is empty, while malformed bytes give a different error.
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::optional<std::string> resourceText(const std::string& path) {
  auto data = kitResource(path);
  // Text that is not valid UTF-8 counts as absent, so callers go on to their next path or
  // fallback.
  if (!data || !validUtf8(*data)) return std::nullopt;
  return std::string(*data);
}

// Only the first two heading levels count; a block starting with "### " is treated as ordinary
// text by omitSections.
bool isHeading(const std::string& block) { return block.rfind("# ", 0) == 0 || block.rfind("## ", 0) == 0; }

struct Licence {
  const char* name;
  const char* note;
  const char* file;  // in "Licenses", without ".txt"; nullptr for none
};

const Licence kLicences[] = {
    {"Parakeet TDT 0.6B v3",
     "Spracherkennungsmodell von NVIDIA, lizenziert unter Creative Commons Attribution 4.0 (CC-BY-4.0). Das Modell wird "
     "unverändert in einer für ggml umgewandelten Fassung verwendet. https://creativecommons.org/licenses/by/4.0/",
     nullptr},
    {"ggml", "Die Bibliothek, auf der die Spracherkennung läuft, von den ggml-Autoren, lizenziert unter der MIT License.",
     "ggml"},
    {"Bricolage Grotesque",
     "Copyright 2022 The Bricolage Grotesque Project Authors (https://github.com/ateliertriay/bricolage), lizenziert "
     "unter der SIL Open Font License 1.1. https://openfontlicense.org",
     nullptr},
    {"JetBrains Mono",
     "Copyright 2020 The JetBrains Mono Project Authors (https://github.com/JetBrains/JetBrainsMono), lizenziert unter "
     "der SIL Open Font License 1.1. https://openfontlicense.org",
     nullptr},
};

}  // namespace

const std::vector<LegalTexts::Document>& LegalTexts::allDocuments() {
  static const std::vector<Document> all = {Document::datenschutz, Document::impressum, Document::nutzungsbedingungen};
  return all;
}

std::string_view LegalTexts::rawValue(Document d) {
  switch (d) {
    case Document::datenschutz: return "datenschutz";
    case Document::impressum: return "impressum";
    case Document::nutzungsbedingungen: return "nutzungsbedingungen";
  }
  return {};
}

std::string LegalTexts::fileName(Document d, std::string_view language) {
  const char* base = d == Document::datenschutz ? "datenschutzerklaerung"
                     : d == Document::impressum ? "impressum"
                                                : "nutzungsbedingungen";
  return std::string(base) + "." + std::string(language) + ".md";
}

const std::vector<std::string>& LegalTexts::languages() {
  static const std::vector<std::string> list = {"de", "en"};
  return list;
}

std::string LegalTexts::load(std::string_view name) {
  if (name == "lizenzen") return licenses();
  for (Document d : allDocuments())
    if (rawValue(d) == name) return load(d, L10n::string(L10n::key("legal.language")));
  return {};
}

std::string LegalTexts::load(Document d, std::string_view language) {
  std::string lang(language);
  // A language outside the list falls back to German. If that file is absent too, the result is
  // the empty text.
  if (std::find(languages().begin(), languages().end(), lang) == languages().end()) lang = "de";
  return fill(raw(fileName(d, lang)).value_or(""), AppConfig::legalValues());
}

std::optional<std::string> LegalTexts::raw(std::string_view name) {
  std::string stem(name);
  // Cuts at the last dot, so "impressum.en.md" becomes "impressum.en" and gets ".md" again below.
  // The name must carry its extension: "impressum.en" alone would lose its language.
  if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  if (auto t = resourceText("Legal/" + stem + ".md")) return t;
  return resourceText(stem + ".md");
}

std::string LegalTexts::fill(std::string_view text, const Values& values) {
  std::map<K, std::vector<std::string>> lines;
  for (const auto& [key, value] : values) {
    std::vector<std::string> kept;
    for (const std::string& line : split(value, "\n"))
      if (std::string t = trimSpacesTabs(line); !t.empty()) kept.push_back(t);
    // A value made only of blank lines is left out of the map, which makes it equal to a missing
    // value: its placeholder stays in the text.
    if (!kept.empty()) lines[key] = kept;
  }
  // This has to happen before the substitution, because omitSections recognises the blocks by
  // their unfilled placeholder.
  std::string body = lines.count(K::ustID) ? std::string(text) : omitSections({K::ustID}, text);
  std::vector<std::string> out = split(body, "\n");
  for (std::string& line : out) {
    for (const auto& [key, valueLines] : lines) {
      const std::string p = placeholder(key);
      if (line.find(p) == std::string::npos) continue;
      // A placeholder alone on its line expands to one line per value line. Inside a sentence the
      // lines are joined by commas, so "A" and "B" become "A, B".
      if (trimSpacesTabs(line) == p) {
        line = join(valueLines, "\n");
      } else {
        // Both arguments are escaped so that the braces of the placeholder and any special
        // characters in the value are taken literally.
        line = murvel::text::replaceAll(line, murvel::text::escapePattern(p),
                                        murvel::text::escapeReplacement(join(valueLines, ", ")));
      }
    }
  }
  return join(out, "\n");
}

// Works on blocks separated by blank lines. Each block naming one of the keys is dropped, and a
// "## " heading goes with it if nothing else of its section was kept. For "## Tax", "{{KEY}}", "##
// Contact" only "## Contact" remains; with another paragraph under "## Tax" that heading would
// stay.
std::string LegalTexts::omitSections(const std::vector<K>& keys, std::string_view text) {
  if (keys.empty()) return std::string(text);
  std::vector<std::string> kept;
  bool dropped = false;
  for (const std::string& block : split(text, "\n\n")) {
    bool named = std::any_of(keys.begin(), keys.end(), [&](K k) { return block.find(placeholder(k)) != std::string::npos; });
    if (named) {
      dropped = true;
      continue;
    }
    if (isHeading(block)) {
      // Reaching the next heading closes the section. If the last kept block is still a "## "
      // heading, its content was dropped, so it is removed before the new heading is added.
      if (dropped && !kept.empty() && kept.back().rfind("## ", 0) == 0) kept.pop_back();
      dropped = false;
    }
    kept.push_back(block);
  }
  // The last section has no following heading to close it, so the same check runs once more.
  if (dropped && !kept.empty() && kept.back().rfind("## ", 0) == 0) kept.pop_back();
  return join(kept, "\n\n");
}

std::set<std::string> LegalTexts::placeholders(std::string_view text) {
  static const std::regex re("\\{\\{([A-Z0-9_]+)\\}\\}");
  std::set<std::string> out;
  // The regex iterators point into this copy, so it has to outlive the loop.
  std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) out.insert((*it)[1]);
  return out;
}

std::string LegalTexts::licenses() {
  std::vector<std::string> entries;
  for (const Licence& l : kLicences) {
    std::string entry = "## " + std::string(l.name) + "\n\n" + l.note;
    if (l.file) {
      auto t = resourceText("Licenses/" + std::string(l.file) + ".txt");
      if (!t) t = resourceText(std::string(l.file) + ".txt");
      if (t) {
        // One pass, left to right: paragraph breaks become line breaks.
        std::string joined;
        for (size_t i = 0; i < t->size(); ++i) {
          // Skipping the second newline of each pair turns two newlines into one and three into
          // two.
          if ((*t)[i] == '\n' && i + 1 < t->size() && (*t)[i + 1] == '\n') {
            joined += '\n';
            ++i;
          } else {
            joined += (*t)[i];
          }
        }
        entry += "\n\n" + murvel::text::trimmed(joined);
      }
    }
    entries.push_back(entry);
  }
  return join(entries, "\n\n");
}

// Gathers every problem instead of stopping at the first; an empty list means that none of these
// checks found anything. When given, texts replaces the resource lookup, and an empty function
// falls back to LegalTexts::raw.
std::vector<std::string> AppConfig::launchProblems(
    const std::map<LegalKey, std::string>& values,
    const std::function<std::optional<std::string>(const std::string&)>& texts) {
  std::vector<std::string> problems;
  for (LegalKey key : allLegalKeys()) {
    // Optional keys may be blank without being reported here.
    if (std::find(optionalLegalKeys().begin(), optionalLegalKeys().end(), key) != optionalLegalKeys().end()) continue;
    auto it = values.find(key);
    if (it == values.end() || murvel::text::trimmed(it->second).empty())
      problems.push_back("AppConfig.legalValues: {{" + std::string(rawValue(key)) + "}} ist leer");
  }
  if (!email(LegalKey::supportEmail, values))
    problems.push_back("Support-Adresse fehlt: „E-Mail schreiben“ ist in der App ausgeblendet (B8)");
  static const char* const kDraftMarkers[] = {"Entwurf, vor Veröffentlichung rechtlich prüfen",
                                              "Draft, to be legally reviewed", "(Entwurf)", "(draft)"};
  for (LegalTexts::Document d : LegalTexts::allDocuments()) {
    for (const std::string& lang : LegalTexts::languages()) {
      std::string name = LegalTexts::fileName(d, lang);
      std::optional<std::string> raw = texts ? texts(name) : LegalTexts::raw(name);
      // A missing text is reported once and its other checks are skipped, as there is nothing to
      // fill.
      if (!raw) {
        problems.push_back(name + " fehlt in den Ressourcen");
        continue;
      }
      std::string filled = LegalTexts::fill(*raw, values);
      if (auto left = LegalTexts::placeholders(filled); !left.empty()) {
        std::vector<std::string> quoted;
        for (const std::string& n : left) quoted.push_back("\"" + n + "\"");
        problems.push_back(name + ": Platzhalter ohne Wert [" + join(quoted, ", ") + "]");
      }
      for (const char* marker : kDraftMarkers) {
        if (filled.find(marker) != std::string::npos) {
          problems.push_back(name + ": noch als Entwurf markiert, erst nach der Freigabe entfernen (docs/vor-dem-launch.md, Schritt 3)");
          // One marker is enough, so a text is reported as a draft at most once.
          break;
        }
      }
    }
  }
  return problems;
}

}  // namespace quorvin
