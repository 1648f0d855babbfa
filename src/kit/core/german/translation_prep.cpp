/*
 * Rewrites spoken German clock times as digits, and translates a text line by line so that its
 * line structure survives. The two steps are separate functions, and the caller supplies the
 * translator.
 */
#include "kit/core/german/translation_prep.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "base/regex.h"

namespace quorvin::TranslationPrep {

namespace text = murvel::text;
using text::Regex;
using text::RegexMatch;

namespace {

const std::unordered_map<std::string, int>& hourWords() {
  static const std::unordered_map<std::string, int> m = [] {
    std::unordered_map<std::string, int> t;
    for (auto [w, h] : std::initializer_list<std::pair<const char*, int>>{
             {"eins", 1}, {"ein", 1}, {"zwei", 2}, {"drei", 3}, {"vier", 4}, {"fünf", 5}, {"sechs", 6},
             {"sieben", 7}, {"acht", 8}, {"neun", 9}, {"zehn", 10}, {"elf", 11}, {"zwölf", 12}})
      t.emplace(text::nfc(w), h);
    return t;
  }();
  return m;
}

struct Rule {
  Regex pattern;
  bool hourBefore;  // the hour written is the one before the spoken hour
  const char* minutes;
};

// The hour is group 1, as a word or as 1 to 12, and must end there, so «ein» does not match in
// «einen». The last part refuses a following capitalised word other than «Uhr», so that the count
// in «Viertel nach drei Personen» is not read as an hour.
#define HOUR_TAIL                                                                                     \
  "\\s+(eins|ein|zwei|drei|vier|fünf|sechs|sieben|acht|neun|zehn|elf|zwölf|1[0-2]|[1-9])(?![\\p{L}\\d])" \
  "(?!\\s+(?!Uhr\\b)\\p{Lu})"

const std::array<Rule, 5>& clockRules() {
  static const std::array<Rule, 5> rules = {
      Rule{Regex("\\b(?:[Dd]reiviertel|[Dd]rei\\s+[Vv]iertel)" HOUR_TAIL), true, ":45"},
      Rule{Regex("\\b[Vv]iertel\\s+nach" HOUR_TAIL), false, ":15"},
      Rule{Regex("\\b[Vv]iertel\\s+vor" HOUR_TAIL), true, ":45"},
      Rule{Regex("\\b[Hh]alb" HOUR_TAIL), true, ":30"},
      Rule{Regex("(?<=\\b[Uu]m\\s)[Vv]iertel" HOUR_TAIL), true, ":15"},
  };
  return rules;
}

#undef HOUR_TAIL

}  // namespace

std::string clockTimes(std::string_view text) {
  std::string current(text);
  for (const Rule& rule : clockRules()) {
    if (!rule.pattern.valid()) continue;
    // The match positions refer to current, which changes only after replaceAll has returned.
    current = rule.pattern.replaceAll(current, [&](const RegexMatch& m) {
      std::string_view whole = std::string_view(current).substr(m.range.start, m.range.length());
      std::string spoken = text::lowerKey(m.group(current, 1));
      std::optional<std::int64_t> hour;
      if (auto it = hourWords().find(spoken); it != hourWords().end()) hour = it->second;
      else hour = text::parseInt(spoken);
      if (!hour || *hour < 1 || *hour > 12) return std::string(whole);
      // «halb acht» becomes 7:30 and «Viertel nach acht» 8:15; «halb eins» goes back from 1 to 12
      // and becomes 12:30.
      std::int64_t written = rule.hourBefore ? (*hour == 1 ? 12 : *hour - 1) : *hour;
      return std::to_string(written) + rule.minutes;
    });
  }
  return current;
}

std::string translatingLines(std::string_view text, const Translate& translate) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (const text::Grapheme& g : text::graphemes(text)) {
    // Only a bare line feed splits; a CR LF pair is one character of its own.
    if (g.in(text) == "\n") {
      lines.push_back(text.substr(start, g.start - start));
      start = g.end;
    }
  }
  // The rest is added even if it is empty, so a final line feed is kept.
  lines.push_back(text.substr(start));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    // Blank lines do not reach the translator and come out empty, while the line feeds around them
    // remain.
    if (text::trimSpaceAndTabCharacters(lines[i]).empty()) continue;
    out.append(text::trimSpaceCharacters(translate(std::string(lines[i]))));
  }
  return out;
}

}  // namespace quorvin::TranslationPrep
