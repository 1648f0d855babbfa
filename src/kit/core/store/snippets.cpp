/*
 * Checks voice snippets before they are stored and replaces their triggers in a dictated text.
 * Comparisons run on phrase keys, with canonically equivalent spellings treated as equal. Applying
 * first asks whether the whole text is one trigger, and then its expansion is the entire result.
 * Otherwise one regular expression built from the triggers finds them inside the text, and each
 * match is looked up again by its key. The text is tidied only when an empty expansion has removed
 * something.
 */
#include "kit/core/store/snippets.h"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include "base/text.h"

namespace quorvin {

namespace mj = murvel::json;
namespace text = murvel::text;
using kitjson::Json;

Json Snippet::toJson() const { return {{"id", id.str()}, {"trigger", trigger}, {"expansion", expansion}}; }

// Checks only that the keys are there with the right types. Empty triggers or expansions get
// through, so validate has to be called separately and apply copes with both.
Snippet Snippet::fromJson(const Json& v) {
  const Json& o = mj::asObject(v, "snippet");
  return Snippet{mj::requiredField<Uuid>(o, "id"), mj::requiredField<std::string>(o, "trigger"),
                 mj::requiredField<std::string>(o, "expansion")};
}

namespace {

bool keysEqual(const std::string& a, const std::string& b) { return kitjson::sameText(a, b); }

// Trims white space, line breaks and (when asked) punctuation at both ends.
std::string trimEnds(std::string_view s, bool punctuation) {
  return std::string(text::trimWhere(s, [&](UChar32 c) {
    return text::isWhiteSpaceOrLineBreak(c) || u_isUWhiteSpace(c) || (punctuation && text::isPunctuation(c));
  }));
}

// A key lookup under canonical equivalence.
const std::string* findKey(const std::map<std::string, std::string>& byKey, const std::string& key) {
  auto it = byKey.find(key);
  if (it != byKey.end()) return &it->second;
  // The slow path normalises each key to NFC and compares, so an "é" stored as one code point is
  // found when the text has "e" plus a combining accent. The returned pointer is into the map and
  // lives no longer than it.
  std::string k = text::nfc(key);
  for (const auto& [candidate, expansion] : byKey)
    if (text::nfc(candidate) == k) return &expansion;
  return nullptr;
}

}  // namespace

std::string Snippets::normalized(std::string_view t) { return kitjson::normalizedPhrase(t); }

std::optional<SnippetError> Snippets::validate(std::string_view trigger, std::string_view expansion,
                                               const std::optional<Uuid>& id, const std::vector<Snippet>& existing,
                                               const std::vector<Word>& words) {
  std::string t = normalized(trigger);
  if (t.empty()) return SnippetError{SnippetError::Kind::emptyTrigger};
  // Length is measured after normalisation and in graphemes, not bytes: 60 pass, 61 fail, and the
  // error carries the limit.
  if (text::graphemeLength(t) > static_cast<size_t>(maxTriggerLength))
    return SnippetError{SnippetError::Kind::triggerTooLong, maxTriggerLength};
  if (text::trimmed(expansion).empty()) return SnippetError{SnippetError::Kind::emptyExpansion};
  std::string key = text::lowercased(t);
  for (const Snippet& s : existing) {
    // A snippet being edited must not collide with its own stored version. Without an id, each
    // existing one is compared.
    if (id && *id == s.id) continue;
    if (keysEqual(kitjson::phraseKey(s.trigger), key)) return SnippetError{SnippetError::Kind::duplicateTrigger};
  }
  for (const Word& w : words) {
    // A word takes up two phrases, its text and, if present, its heard form. Either one blocks the
    // trigger.
    if (keysEqual(kitjson::phraseKey(w.text), key) || (w.heard && keysEqual(kitjson::phraseKey(*w.heard), key)))
      return SnippetError{SnippetError::Kind::conflictsWithWord};
  }
  return std::nullopt;
}

std::optional<SnippetError> Snippets::validate(const Snippet& s, const std::vector<Snippet>& existing,
                                               const std::vector<Word>& words) {
  return validate(s.trigger, s.expansion, s.id, existing, words);
}

// The keys of byKey must come from phraseKey, as the candidates do. The three candidates are the
// text without outer white space, the same without outer punctuation, and the first without one
// final full stop. For "usw.." these are "usw..", "usw" and "usw.", so the last still finds a
// trigger that itself ends in a full stop.
std::optional<std::string> Snippets::standalone(std::string_view t, const std::map<std::string, std::string>& byKey) {
  std::string a = trimEnds(t, false);
  std::string b = trimEnds(t, true);
  std::string c = a;
  if (!c.empty() && c.back() == '.') c.pop_back();
  for (const std::string* candidate : {&a, &b, &c}) {
    if (candidate->empty()) continue;
    if (const std::string* e = findKey(byKey, kitjson::phraseKey(*candidate))) return *e;
  }
  return std::nullopt;
}

std::string Snippets::tidy(std::string_view t) {
  std::string s = text::replaceAll(t, "[ \\t]{2,}", " ");
  // Closing the gaps before punctuation comes ahead of merging commas: "Hallo, , Welt" becomes
  // "Hallo,, Welt" here and "Hallo, Welt" in the next step.
  s = text::replaceAll(s, "[ \\t]+([,.;:!?])", "$1");
  s = text::replaceAll(s, ",( ?,)+", ",");
  return std::string(text::trimWhere(s, text::isSpaceOrTab));
}

std::string Snippets::apply(std::string_view t, const std::vector<Snippet>& snippets) {
  std::vector<const Snippet*> usable;
  for (const Snippet& s : snippets)
    if (!normalized(s.trigger).empty()) usable.push_back(&s);
  if (usable.empty() || t.empty()) return std::string(t);

  std::map<std::string, std::string> byKey;
  // emplace keeps the first entry, so of two snippets with the same key the earlier one wins.
  for (const Snippet* s : usable) byKey.emplace(kitjson::phraseKey(s->trigger), s->expansion);
  if (auto whole = standalone(t, byKey)) return *whole;

  std::vector<std::string> triggers;
  for (const Snippet* s : usable) {
    std::string n = normalized(s->trigger);
    if (std::find(triggers.begin(), triggers.end(), n) == triggers.end()) triggers.push_back(n);
  }
  // The expression takes the first alternative that fits, so longer triggers must come first.
  // Otherwise "mit gruß" would win over "mit gruß anna" and leave "anna" behind.
  std::stable_sort(triggers.begin(), triggers.end(), [](const std::string& x, const std::string& y) {
    return text::graphemeLength(x) > text::graphemeLength(y);
  });
  std::string alternatives;
  for (const std::string& trig : triggers) {
    if (!alternatives.empty()) alternatives += "|";
    std::string words;
    size_t at = 0;
    while (at <= trig.size()) {
      size_t space = trig.find(' ', at);
      std::string w = trig.substr(at, space == std::string::npos ? std::string::npos : space - at);
      // Words are escaped singly and joined by \s+, so a trigger "a b" also matches across several
      // spaces or a line break.
      if (!words.empty()) words += "\\s+";
      words += text::escapePattern(w);
      if (space == std::string::npos) break;
      at = space + 1;
    }
    alternatives += words;
  }
  // The lookarounds demand that no letter, digit or underscore touches the match: "mail" is found
  // in "mail," but not in "email".
  std::string pattern = "(?<![\\p{L}\\p{N}_])(?:" + alternatives + ")(?![\\p{L}\\p{N}_])";

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> re(
      icu::RegexPattern::compile(text::toIcu(pattern), UREGEX_CASE_INSENSITIVE, status));
  if (U_FAILURE(status) || !re) return std::string(t);
  // The matcher refers to this string without copying it, so input must stay alive and unchanged
  // until the loop is done.
  icu::UnicodeString input = text::toIcu(t);
  std::unique_ptr<icu::RegexMatcher> m(re->matcher(input, status));
  if (U_FAILURE(status) || !m) return std::string(t);

  icu::UnicodeString out;
  int32_t cursor = 0;
  bool removed = false;
  while (m->find(status) && U_SUCCESS(status)) {
    int32_t start = m->start(status), end = m->end(status);
    std::string key = kitjson::phraseKey(text::toUtf8(input.tempSubStringBetween(start, end)));
    const std::string* expansion = findKey(byKey, key);
    // The cursor stays put, so a match without a key is copied unchanged with the next stretch.
    if (!expansion) continue;
    out.append(input, cursor, start - cursor);
    out.append(text::toIcu(*expansion));
    if (expansion->empty()) removed = true;
    // Offsets refer to input while the result grows in out, so inserted expansions are not
    // searched for triggers again.
    cursor = end;
  }
  out.append(input, cursor, input.length() - cursor);
  std::string result = text::toUtf8(out);
  return removed ? tidy(result) : result;
}

}  // namespace quorvin
