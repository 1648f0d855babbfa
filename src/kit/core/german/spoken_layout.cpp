/*
 * Cuts a dictated text into text pieces and layout pieces, and joins such pieces into a string.
 * Splitting first separates glued sentences, cuts the result into tokens at whitespace and asks
 * whether the text is raw. It then looks for command phrases from left to right, and the
 * neighbours of a phrase decide whether it is a command or belongs to the sentence. Text between
 * commands is copied by byte range, so its inner spacing and marks survive, apart from a misheard
 * comma just before a command.
 */
#include "kit/core/german/spoken_layout.h"

#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "kit/core/german/german_words.h"
#include "base/regex.h"
#include "kit/core/german/spoken_form.h"

namespace quorvin::SpokenLayout {

namespace text = murvel::text;
using text::Regex;

namespace {

using Set = std::unordered_set<std::string>;

struct Token {
  text::TextRange range;
  // Lower-cased text from the first to the last letter or digit; empty if the token has none.
  std::string core;
  // A comma sets this too, because it also separates a command from the words beside it.
  bool endsSentence = false;
  bool newlineBefore = false;
  bool newlineAfter = false;
  // Taken from the first letter, so a leading quotation mark or bracket does not hide it.
  bool startsUppercase = false;
};

struct Row {
  std::vector<std::string> words;
  Piece::Kind piece;
  bool english;
};

const std::vector<Row>& commandPhrases() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r = {
        {{"neue", "zeile"}, Piece::Kind::lineBreak, false},   {{"nächste", "zeile"}, Piece::Kind::lineBreak, false},
        {{"zeilenumbruch"}, Piece::Kind::lineBreak, false},   {{"neuer", "absatz"}, Piece::Kind::paragraph, false},
        {{"neuen", "absatz"}, Piece::Kind::paragraph, false}, {{"absatz"}, Piece::Kind::paragraph, false},
        {{"neue", "absatz"}, Piece::Kind::paragraph, false},  {{"neuer", "zeile"}, Piece::Kind::lineBreak, false},
        {{"new", "line"}, Piece::Kind::lineBreak, true},      {{"newline"}, Piece::Kind::lineBreak, true},
        {{"next", "line"}, Piece::Kind::lineBreak, true},     {{"new", "paragraph"}, Piece::Kind::paragraph, true},
    };
    for (Row& row : r)
      for (std::string& w : row.words) w = text::nfc(w);
    return r;
  }();
  return rows;
}

// These are also ordinary nouns, so command accepts them only with a boundary on both sides.
const Set& ambiguousSingles() {
  static const Set s = {"absatz", "zeilenumbruch"};
  return s;
}
// What a recogniser may write for a spoken «Komma»; split turns it back into a mark.
const Set& heardComma() {
  static const Set s = {"komm", "kama"};
  return s;
}
const Set& englishGovernors() {
  static const Set s = {"a",   "an",   "the",   "this", "that",  "another", "one",   "each",  "every", "my",  "your",
                        "our", "their", "his",  "her",  "its",   "of",      "in",    "on",    "into",  "to",  "for",
                        "add", "adds", "added", "insert", "start", "starts", "begin", "begins", "is",  "was"};
  return s;
}
// Used only after German phrases, for transcripts that mix both languages; English phrases are
// tested against englishContentFollowers.
const Set& englishContinuers() {
  static const Set s = {"of", "in", "on", "at", "for", "to", "is", "was", "are",
                        "and", "or", "with", "the", "a", "an", "from", "after", "before"};
  return s;
}
// Before one of these, «new line» is part of a noun group or a statement, as in «new line item».
const Set& englishContentFollowers() {
  static const Set s = {
      "of",       "in",        "on",         "at",         "for",     "to",      "from",     "with",    "about",
      "is",       "was",       "are",        "were",       "will",    "has",     "have",     "had",     "item",
      "items",    "extension", "extensions", "manager",    "managers", "product", "products", "model",   "models",
      "card",     "cards",     "number",     "numbers",    "worker",  "workers", "staff",    "chef",    "cook",
      "cooks",    "supervisor", "supervisors", "leader",   "leaders", "feature", "features", "option",  "options",
      "break",    "breaks",    "character",  "characters", "spacing", "height",  "width",    "length",  "count",
      "style",    "styles",    "editor",     "editors",    "explains", "says",   "reads",    "covers",  "describes"};
  return s;
}

// Such a word before the phrase ties it to the sentence: in «add a new line» the «a» prevents a
// break.
bool governing(const std::string& w) {
  using namespace GermanWords;
  return englishGovernors().count(w) || isDeterminer(w) || contains(prepositions(), w) ||
         contains(degreeWords(), w) || contains(finiteVerbs(), w);
}

bool continuesGroup(const std::string& w) {
  using namespace GermanWords;
  return englishContinuers().count(w) || contains(articles(), w) || contains(prepositions(), w) ||
         contains(conjunctions(), w) || contains(finiteVerbs(), w);
}

bool isBoundary(std::string_view s) { return s == "." || s == "!" || s == "?" || s == ","; }

Token makeToken(std::string_view text, std::size_t start, std::size_t end) {
  Token t;
  t.range = {start, end};
  std::string_view s = text.substr(start, end - start);
  auto gs = text::graphemes(s);
  std::size_t first = gs.size(), last = gs.size();
  for (std::size_t k = 0; k < gs.size(); ++k) {
    if (text::isLetterOrDigit(gs[k].first)) {
      if (first == gs.size()) first = k;
      last = k;
    }
  }
  if (first < gs.size()) t.core = text::lowerKey(s.substr(gs[first].start, gs[last].end - gs[first].start));
  // Marks count only behind the core, so «3.5» ends nothing; a token without a core is searched
  // from its start, so a lone «.» counts.
  std::size_t trailingFrom = first < gs.size() ? last + 1 : 0;
  for (std::size_t k = trailingFrom; k < gs.size(); ++k)
    if (isBoundary(gs[k].in(s))) t.endsSentence = true;
  for (const text::Grapheme& g : gs) {
    if (text::isLetter(g.first)) {
      t.startsUppercase = text::isUpper(g.first);
      break;
    }
  }
  return t;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> out;
  auto gs = text::graphemes(text);
  std::size_t k = 0;
  while (k < gs.size()) {
    bool lineBreak = false;
    while (k < gs.size() && text::isWhiteSpaceOrLineBreak(gs[k].first)) {
      if (text::isLineBreak(gs[k].first)) lineBreak = true;
      ++k;
    }
    if (k == gs.size()) break;
    std::size_t start = k;
    while (k < gs.size() && !text::isWhiteSpaceOrLineBreak(gs[k].first)) ++k;
    if (lineBreak && !out.empty()) out.back().newlineAfter = true;
    Token t = makeToken(text, gs[start].start, gs[k - 1].end);
    t.newlineBefore = lineBreak;
    out.push_back(std::move(t));
  }
  return out;
}

struct Command {
  std::size_t length;
  Piece::Kind piece;
};

// Tests one position against the phrases and returns the first that passes. The words must follow
// each other without a mark or line break between them, and a side that has no boundary must pass
// the word tests below.
std::optional<Command> command(std::size_t a, const std::vector<Token>& tokens, bool raw) {
  for (const Row& row : commandPhrases()) {
    std::size_t k = row.words.size(), d = a + k;
    if (d > tokens.size()) continue;
    bool words = true;
    for (std::size_t i = 0; i < k && words; ++i) words = tokens[a + i].core == row.words[i];
    if (!words) continue;
    bool inner = true;
    for (std::size_t i = a; i + 1 < d && inner; ++i) inner = !tokens[i].endsSentence && !tokens[i].newlineAfter;
    if (!inner) continue;
    // If left is false, a is at least 1, and if right is false, d is inside the list, so the
    // neighbours read below exist.
    bool left = a == 0 || tokens[a - 1].endsSentence || tokens[a].newlineBefore;
    bool right = d == tokens.size() || tokens[d - 1].endsSentence || tokens[d - 1].newlineAfter;
    if (k == 1 && ambiguousSingles().count(row.words[0])) {
      if (left && right) return Command{k, row.piece};
      continue;
    }
    if (!left && governing(tokens[a - 1].core)) continue;
    // Raw text has few capitals, so after a German phrase the next word must merely not continue
    // the group. In finished text it must also start with a capital, as a new sentence would.
    if (!right) {
      const Token& n = tokens[d];
      bool pass;
      if (row.english) pass = !englishContentFollowers().count(n.core);
      else if (raw) pass = !continuesGroup(n.core);
      else pass = !n.core.empty() && n.startsUppercase && !continuesGroup(n.core);
      if (!pass) continue;
    }
    return Command{k, row.piece};
  }
  return std::nullopt;
}

Piece pieceOf(Piece::Kind kind) { return kind == Piece::Kind::lineBreak ? Piece::lineBreak() : Piece::paragraph(); }

}  // namespace

std::string separatingGluedSentences(std::string_view text) {
  // Two small letters before the mark, and a capital followed by a small one after it, are
  // required, which keeps «z.B.» whole.
  static const Regex glued("(?<=\\p{Ll}\\p{Ll})([.!?])(?=\\p{Lu}\\p{Ll})");
  return glued.replaceAll(text, "$1 ");
}

std::vector<Piece> split(std::string_view text) {
  // Token ranges refer to g, not to the argument, so later slices must be taken from g.
  const std::string g = separatingGluedSentences(text);
  const auto tokens = tokenize(g);
  std::vector<Piece> out;
  if (tokens.empty()) return out;
  const bool raw = SpokenForm::isRaw(g);
  auto appendText = [&](std::size_t i, std::size_t j) {
    std::string_view s = std::string_view(g).substr(tokens[i].range.start, tokens[j].range.end - tokens[i].range.start);
    std::string_view t = text::trimSpaceCharacters(s);
    if (!t.empty()) out.push_back(Piece::makeText(std::string(t)));
  };
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (auto c = command(i, tokens, raw)) {
      out.push_back(pieceOf(c->piece));
      i += c->length;
      continue;
    }
    std::optional<std::size_t> j;
    std::optional<Command> found;
    // Searching from the left finds «neuer Absatz» before the single «Absatz» within it.
    for (std::size_t k = i + 1; k < tokens.size() && !j; ++k) {
      if (auto c = command(k, tokens, raw)) {
        j = k;
        found = c;
      }
    }
    if (!j) {
      appendText(i, tokens.size() - 1);
      break;
    }
    const Token& before = tokens[*j - 1];
    // At least one word must remain before the misheard comma. With «hallo Anna kama» in front of
    // an accepted command the piece becomes «hallo Anna,». Trailing commas, semicolons and colons
    // are removed first, and after a full stop, exclamation or question mark no comma is added.
    if (*j - 1 > i && heardComma().count(before.core) && !before.endsSentence) {
      appendText(i, *j - 2);
      if (!out.empty() && out.back().kind == Piece::Kind::text) {
        std::string& t = out.back().text;
        while (!t.empty() && (t.back() == ',' || t.back() == ';' || t.back() == ':')) t.pop_back();
        if (!(text::endsWith(t, ".") || text::endsWith(t, "!") || text::endsWith(t, "?"))) t += ",";
      }
    } else {
      appendText(i, *j - 1);
    }
    out.push_back(pieceOf(found->piece));
    i = *j + found->length;
  }
  return out;
}

// Puts a space only between text pieces that follow each other, and none next to a break. Blank
// text pieces are skipped and leave the spacing state as it was.
std::string join(const std::vector<Piece>& pieces) {
  std::string out;
  bool spaceNeeded = false;
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::text: {
        std::string_view t = text::trimSpaceCharacters(p.text);
        if (t.empty()) break;
        if (spaceNeeded) out.push_back(' ');
        out.append(t);
        spaceNeeded = true;
        break;
      }
      case Piece::Kind::lineBreak:
        out.push_back('\n');
        spaceNeeded = false;
        break;
      case Piece::Kind::paragraph:
        out += "\n\n";
        spaceNeeded = false;
        break;
    }
  }
  return out;
}

}  // namespace quorvin::SpokenLayout
