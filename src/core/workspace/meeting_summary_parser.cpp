// The reader of a language model's sectioned meeting summary.
#include <memory>

#include <unicode/utf8.h>

#include "base/text.h"
#include "core/workspace/meeting.h"

namespace murvel {

namespace {

// Splits at every line-break character; a CR LF pair gives an empty line between.
std::vector<std::string> splitAtEveryBreak(std::string_view s) {
  std::vector<std::string> out;
  const char* p = s.data();
  int32_t length = static_cast<int32_t>(s.size());
  int32_t start = 0;
  for (int32_t i = 0; i < length;) {
    int32_t before = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c >= 0 && text::isLineBreak(c)) {
      out.emplace_back(s.substr(start, before - start));
      start = i;
    }
  }
  out.emplace_back(s.substr(start));
  return out;
}

// The text without its first `n` user-perceived characters.
std::string dropCharacters(const std::string& s, int n) {
  if (n <= 0) return s;
  const auto characters = text::graphemes(s);
  if (static_cast<size_t>(n) >= characters.size()) return {};
  return s.substr(characters[static_cast<size_t>(n)].start);
}

bool isTitleQuote(UChar32 c) { return c == '*' || c == '"' || c == 0x201E || c == 0x201C; }

std::string trimTitleQuotes(const std::string& s) { return std::string(text::trimWhere(s, isTitleQuote)); }

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

}  // namespace

MeetingSummary MeetingSummary::parse(std::string_view answer, std::string_view fallbackTitle) {
  enum class Section { none, summary, decisions, tasks };
  Section section = Section::none;
  std::string title(fallbackTitle);
  std::vector<std::string> summaryLines, decisions, tasks;

  for (const std::string& raw : splitAtEveryBreak(answer)) {
    std::string line = text::trimmedWhiteSpace(raw);
    if (line.empty()) continue;
    std::string test = text::nfc(text::lowercased(line));

    if (text::startsWith(test, "titel:") || text::startsWith(test, "title:")) {
      std::string candidate = trimTitleQuotes(text::trimmed(dropCharacters(line, 6)));
      if (!candidate.empty()) title = candidate;
      continue;
    }
    if (has(test, "kurzfassung") || has(test, "summary")) {
      section = Section::summary;
      continue;
    }
    if (has(test, "entscheidungen") || has(test, "decisions")) {
      section = Section::decisions;
      continue;
    }
    if (has(test, "aufgaben") || has(test, "to-do") || has(test, "action items") || has(test, "nächste schritte")) {
      section = Section::tasks;
      continue;
    }

    std::string content = text::trimmedWhiteSpace(text::replaceAll(line, "^[-*•]\\s*(\\[[ xX]\\]\\s*)?", ""));
    if (content.empty()) continue;
    switch (section) {
      case Section::decisions: decisions.push_back(std::move(content)); break;
      case Section::tasks: tasks.push_back(std::move(content)); break;
      default: summaryLines.push_back(std::move(content)); break;
    }
  }

  std::string executive = summaryLines.empty() ? text::trimmed(answer) : joined(summaryLines, " ");
  return {std::move(title), std::move(executive), std::move(decisions), std::move(tasks)};
}

}  // namespace murvel
