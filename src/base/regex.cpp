/*
 * Wraps ICU regular expressions for UTF-8 and UTF-16 text. The searching members of Regex scan
 * UTF-8 in place and report byte ranges, while the members and functions that work on ICU strings
 * run a matcher over UTF-16. Patterns marked for repeated use carry a serial number, under which
 * each thread keeps a matcher; others get a fresh one for each scan.
 */
#include "base/regex.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include <unicode/uniset.h>
#include <unicode/utext.h>

#include "base/text.h"

namespace murvel::text {

// text must be the same text that was searched, since the ranges are offsets into it, and the
// result is a view into it. A group that does not exist or took no part gives an empty view, just
// like one that matched nothing.
std::string_view RegexMatch::group(std::string_view text, std::size_t n) const {
  if (n >= groups.size() || !groups[n]) return {};
  return text.substr(groups[n]->start, groups[n]->length());
}

// Does not throw on a malformed pattern but leaves pattern_ unset, and the searching members then
// find nothing. compile and tryCompile turn that state into an exception or nullopt.
Regex::Regex(std::string_view pattern, Case c, Use use) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  const uint32_t flags = c == Case::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
  if (U_SUCCESS(status) && compiled) pattern_ = std::move(compiled);
  // Counting starts at 1 because Scan reads a serial of 0 as "do not cache". The counter is atomic
  // so that patterns built on several threads get different numbers.
  static std::atomic<std::uint64_t> next{1};
  if (use == Use::repeated) serial_ = next.fetch_add(1);
}

Regex Regex::compile(std::string_view pattern, Case c) {
  Regex r(pattern, c);
  if (!r.valid()) throw std::invalid_argument("malformed pattern");
  return r;
}

std::optional<Regex> Regex::tryCompile(std::string_view pattern, Case c) {
  Regex r(pattern, c);
  if (!r.valid()) return std::nullopt;
  return r;
}

namespace {

// Making a matcher is dear next to most searches, and a matcher is not safe to share
// between threads: each thread keeps one per pattern, bounded in number.
icu::RegexMatcher* cachedMatcher(const icu::RegexPattern& pattern, std::uint64_t serial) {
  thread_local std::unordered_map<std::uint64_t, std::unique_ptr<icu::RegexMatcher>> cache;
  auto it = cache.find(serial);
  if (it != cache.end()) return it->second.get();
  // Drops this thread's matchers all at once, which ends the life of pointers returned earlier. A
  // caller must therefore not hold one across another call here.
  if (cache.size() >= 256) cache.clear();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(status));
  if (U_FAILURE(status)) return nullptr;
  return cache.emplace(serial, std::move(m)).first->second.get();
}

// A matcher over UTF-8 text; native indices are byte offsets.
class Scan {
public:
  // Opens the text without copying it, so it must outlive the scan. If a step fails, matcher_
  // stays null, and ok() must be checked before the other methods are called.
  Scan(const icu::RegexPattern& pattern, std::uint64_t serial, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    ut_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    if (serial != 0) {
      matcher_ = cachedMatcher(pattern, serial);
    } else {
      own_.reset(pattern.matcher(status));
      if (U_SUCCESS(status)) matcher_ = own_.get();
    }
    if (matcher_) matcher_->reset(ut_);
  }
  ~Scan() {
    // Detach the cached matcher from the text before the text goes away.
    static const icu::UnicodeString empty;
    // The matcher keeps referring to the string it is reset to, and a cached one outlives this
    // scan. That is why the empty string is static and not a local.
    if (matcher_) matcher_->reset(empty);
    if (ut_) utext_close(ut_);
  }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  bool ok() const { return matcher_ != nullptr; }

  bool find(std::int64_t from) {
    UErrorCode status = U_ZERO_ERROR;
    bool found = matcher_->find(from, status);
    return found && U_SUCCESS(status);
  }
  // Goes on from the previous match, or from the start of the text right after construction.
  bool findNext() { return matcher_->find(); }

  RegexMatch current() const {
    RegexMatch m;
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = matcher_->groupCount();
    // groupCount leaves out group 0, the whole match, hence the extra slot.
    m.groups.resize(static_cast<std::size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
      // ICU calls do nothing once status holds an error, so it is cleared for each group;
      // otherwise one failure would blank the groups after it.
      status = U_ZERO_ERROR;
      int64_t s = matcher_->start64(g, status);
      int64_t e = matcher_->end64(g, status);
      // A group that took no part reports -1 and stays nullopt. In (a)|(b) matched against "b",
      // group 1 is unset and group 2 is set.
      if (U_SUCCESS(status) && s >= 0 && e >= s)
        m.groups[static_cast<std::size_t>(g)] = TextRange{static_cast<std::size_t>(s), static_cast<std::size_t>(e)};
    }
    if (m.groups[0]) m.range = *m.groups[0];
    return m;
  }

private:
  UText* ut_ = nullptr;
  std::unique_ptr<icu::RegexMatcher> own_;
  icu::RegexMatcher* matcher_ = nullptr;
};

}  // namespace

std::optional<RegexMatch> Regex::search(std::string_view text, std::size_t from) const {
  // from may equal the text's size, since a pattern such as "$" can match at the very end.
  if (!pattern_ || from > text.size()) return std::nullopt;
  Scan scan(*pattern_, serial_, text);
  if (!scan.ok() || !scan.find(static_cast<std::int64_t>(from))) return std::nullopt;
  return scan.current();
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
  std::vector<RegexMatch> out;
  if (!pattern_) return out;
  Scan scan(*pattern_, serial_, text);
  if (!scan.ok()) return out;
  while (scan.findNext()) out.push_back(scan.current());
  return out;
}

std::string Regex::replaceAll(std::string_view text,
                              const std::function<std::string(const RegexMatch&)>& replacement) const {
  std::string out;
  std::size_t at = 0;
  // findAll has finished, and its scan is closed, before the first callback runs. The callback may
  // therefore use regexes itself without disturbing a cached matcher in use here.
  for (const RegexMatch& m : findAll(text)) {
    // Matches come in order and do not overlap, so at is not past the start of the next one. It
    // marks the end of the text already copied.
    out.append(text.substr(at, m.range.start - at));
    out.append(replacement(m));
    at = m.range.end;
  }
  out.append(text.substr(at));
  return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view templ) const {
  return replaceAll(text, [&](const RegexMatch& m) {
    std::string r;
    for (std::size_t i = 0; i < templ.size(); ++i) {
      // Only one digit is read, so "$12" means group 1 followed by a "2". A "$" without a digit
      // after it is copied as it is, and so is a backslash.
      if (templ[i] == '$' && i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9') {
        r.append(m.group(text, static_cast<std::size_t>(templ[i + 1] - '0')));
        ++i;
      } else {
        r.push_back(templ[i]);
      }
    }
    return r;
  });
}

// The matcher refers to both the text and this compiled pattern, so both must outlive it.
std::unique_ptr<icu::RegexMatcher> Regex::matcher(const icu::UnicodeString& text) const {
  if (!pattern_) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  return m;
}

bool Regex::foundIn(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->find(0, status);
  return U_SUCCESS(status) && found;
}

icu::UnicodeString Regex::removedFrom(const icu::UnicodeString& text) const {
  auto m = matcher(text);
  // Without a usable matcher the text comes back unchanged, as it does below when the replacement
  // fails.
  if (!m) return text;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = m->replaceAll(icu::UnicodeString(), status);
  return U_SUCCESS(status) ? out : text;
}

namespace {

// A compiled pattern with one matcher over `input`; the matcher refers to the pattern.
struct Matching {
  Regex pattern;
  // Declared after the pattern so that it is destroyed before it.
  std::unique_ptr<icu::RegexMatcher> matcher;
};

Matching matching(std::string_view pattern, const icu::UnicodeString& input, Case c) {
  Matching m{Regex::compile(pattern, c), nullptr};
  // Made from the pattern already placed in m, not from a temporary. input is only referred to, so
  // the caller must keep it alive as long as the result.
  m.matcher = m.pattern.matcher(input);
  if (!m.matcher) throw std::invalid_argument("malformed pattern");
  return m;
}

}  // namespace

std::string escapePattern(std::string_view literal) {
  // Escape every character that is not a letter, digit or plain space, so that no
  // user text can form an operator (including "\E" inside a quoted run).
  icu::UnicodeString u = toIcu(literal), out;
  // Steps by code point, so a surrogate pair is taken as one character.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    UChar32 c = u.char32At(i);
    // ASCII letters and digits must stay bare, since a backslash before one could form an operator
    // such as \d. Characters from 0x80 up pass unchanged. "a.b" becomes "a\.b".
    if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      if (c == '\n') {
        out.append(u"\\n");
        continue;
      }
      if (c == '\r') {
        out.append(u"\\r");
        continue;
      }
      if (c == '\t') {
        out.append(u"\\t");
        continue;
      }
      // Other control characters are written by number: 0x1B becomes \x{1B}.
      if (c < 0x20 || c == 0x7F) {
        char buf[16];
        snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
        out.append(icu::UnicodeString(buf));
        continue;
      }
      out.append(u'\\');
    }
    out.append(c);
  }
  return toUtf8(out);
}

// In an ICU replacement "$" starts a group reference and a backslash quotes the next character, so
// "$5" must become "\$5" to be inserted literally. Going byte by byte is enough, because neither
// character occurs inside a multi-byte UTF-8 sequence.
std::string escapeReplacement(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char ch : literal) {
    if (ch == '$' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

// The lookarounds test the neighbours without consuming them, so only the literal is part of the
// match. "cat" is found in "cat," but not in "cats".
std::string wholeWordPattern(std::string_view literal) {
  return "(?<![\\p{L}\\p{N}])" + escapePattern(literal) + "(?![\\p{L}\\p{N}])";
}

std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement, Case c) {
  icu::UnicodeString input = toIcu(text);
  auto m = matching(pattern, input, c);
  UErrorCode status = U_ZERO_ERROR;
  // The replacement follows ICU's syntax, so plain text has to go through escapeReplacement first.
  // A reference to a group the pattern lacks is an error and throws.
  icu::UnicodeString out = m.matcher->replaceAll(toIcu(replacement), status);
  if (U_FAILURE(status)) throw std::invalid_argument("malformed replacement");
  return toUtf8(out);
}

bool contains(std::string_view text, std::string_view pattern, Case c) {
  icu::UnicodeString input = toIcu(text);
  auto m = matching(pattern, input, c);
  UErrorCode status = U_ZERO_ERROR;
  return m.matcher->find(0, status) && U_SUCCESS(status);
}

std::vector<std::string> matches(std::string_view text, std::string_view pattern, Case c) {
  icu::UnicodeString input = toIcu(text);
  auto m = matching(pattern, input, c);
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  while (m.matcher->find()) {
    out.push_back(toUtf8(m.matcher->group(status)));
    if (U_FAILURE(status)) break;
  }
  return out;
}

namespace {

// Letters and digits as a case-insensitive ICU pattern sees them: the class closed over
// case, which also takes in the few marks and symbols whose case forms are letters.
const icu::UnicodeSet& caseClosedLettersAndDigits() {
  // Built once, on first use. Freezing makes the set immutable, so threads can read the shared
  // instance at the same time.
  static const icu::UnicodeSet set = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet s(icu::UnicodeString(u"[\\p{L}\\p{N}]"), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU letter class unavailable");
    s.closeOver(USET_CASE_INSENSITIVE);
    s.freeze();
    return s;
  }();
  return set;
}

}  // namespace

// Finds the escaped term and checks both neighbours by hand. nullopt means that no matcher could
// be made; a text without a whole-word match comes back as an equal copy.
std::optional<icu::UnicodeString> replaceWholeWordIgnoringCase(const icu::UnicodeString& text, std::string_view term,
                                                               std::string_view replacement) {
  const auto pattern = Regex::tryCompile(escapePattern(term), Case::insensitive);
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  auto m = pattern->matcher(text);
  if (!m) return std::nullopt;

  const icu::UnicodeSet& word = caseClosedLettersAndDigits();
  const icu::UnicodeString literal = toIcu(replacement);
  const int32_t length = text.length();
  icu::UnicodeString out;
  // copied is the end of the text already written to out, and from is where the next search
  // starts. They part when a match is rejected: from moves on while copied stays, so the
  // passed-over text is still written later.
  int32_t copied = 0, from = 0;
  while (from <= length && m->find(from, status) && U_SUCCESS(status)) {
    const int32_t start = m->start(status), end = m->end(status);
    // Stepping back by a code point reads a surrogate pair before the match as one character. The
    // test for start == 0 keeps the lookup inside the text.
    const bool freeBefore = start == 0 || !word.contains(text.char32At(text.moveIndex32(start, -1)));
    const bool freeAfter = end == length || !word.contains(text.char32At(end));
    // An empty match is not replaced and takes the other branch, which moves the search on.
    if (freeBefore && freeAfter && end > start) {
      out.append(text, copied, start - copied);
      out.append(literal);
      copied = from = end;
    } else {
      // At the end there is nothing left to step over, so from would stay put and the loop would
      // not end.
      if (start >= length) break;
      // Resumes one character after the rejected start, not after its end, so that an overlapping
      // match is still found. With the term "a a" in "xa a a", the match at 1 fails because of the
      // "x", and the search from 2 finds the one at 3.
      from = text.moveIndex32(start, 1);
    }
  }
  // Adds the rest after the last replacement. If the search stopped on an error, the remaining
  // text is kept as it was.
  out.append(text, copied, length - copied);
  return out;
}

}  // namespace murvel::text
