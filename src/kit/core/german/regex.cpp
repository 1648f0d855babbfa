/*
 * Compiles ICU patterns and runs them over UTF-8 text, giving matches as byte offsets. `search`
 * and `findAll` each open a Scan, which ties a matcher to the text for the length of the call;
 * both `replaceAll` forms work from the list `findAll` returns. Matchers come from a per-thread
 * cache keyed by the pattern's serial, or are made for one Scan when the serial is 0. A failure
 * inside ICU comes out as no match, not as an error.
 */
#include "kit/core/german/regex.h"

#include <atomic>
#include <unordered_map>

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace quorvin {

// Needs the same text the match was found in, since only offsets are stored. A number past the
// last group and a group that took no part both give an empty view.
std::string_view RegexMatch::group(std::string_view text, std::size_t n) const {
  if (n >= groups.size() || !groups[n]) return {};
  return text.substr(groups[n]->start, groups[n]->length());
}

Regex::Regex(std::string_view pattern, bool caseInsensitive, bool shortLived) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  icu::UnicodeString p = icu::UnicodeString::fromUTF8(
      icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(p, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_SUCCESS(status)) pattern_ = std::move(compiled);
  // Serials start at 1 because 0 means not cached. They are not reused, so an entry left by a
  // destroyed pattern is not found by a later one.
  static std::atomic<std::uint64_t> next{1};
  if (!shortLived) serial_ = next.fetch_add(1);
}

// Defined here, where icu::RegexPattern is complete: unique_ptr needs the full type to delete it,
// and the header only declares it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

// Making a matcher is dear next to most searches, and a matcher is not safe to share
// between threads: each thread keeps one per pattern, bounded in number.
icu::RegexMatcher* cachedMatcher(const icu::RegexPattern& pattern, std::uint64_t serial) {
  thread_local std::unordered_map<std::uint64_t, std::unique_ptr<icu::RegexMatcher>> cache;
  auto it = cache.find(serial);
  if (it != cache.end()) return it->second.get();
  // Pointers handed out earlier die here, so no other Scan may be alive on this thread while one
  // is being made.
  if (cache.size() >= 256) cache.clear();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(status));
  if (U_FAILURE(status)) return nullptr;
  return cache.emplace(serial, std::move(m)).first->second.get();
}

// A matcher over UTF-8 text; native indices are byte offsets.
class Scan {
public:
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
    // The matcher refers to the string it is reset to without copying it, so `empty` has to be
    // static.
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
  bool findNext() { return matcher_->find(); }

  RegexMatch current() const {
    RegexMatch m;
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = matcher_->groupCount();
    m.groups.resize(static_cast<std::size_t>(count) + 1);
    // ICU gives -1 for a group that took no part: for (a)|(b) on «b», group 1 stays empty and
    // group 2 is bytes 0 to 1.
    for (int32_t g = 0; g <= count; ++g) {
      status = U_ZERO_ERROR;
      int64_t s = matcher_->start64(g, status);
      int64_t e = matcher_->end64(g, status);
      if (U_SUCCESS(status) && s >= 0 && e >= s)
        m.groups[static_cast<std::size_t>(g)] =
            chars::TextRange{static_cast<std::size_t>(s), static_cast<std::size_t>(e)};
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
  // All matches are collected before the first replacement runs, so `replacement` may itself use
  // this Regex without disturbing the cached matcher.
  for (const RegexMatch& m : findAll(text)) {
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
      // Only one digit is read: «$12» is group 1 followed by «2». «$0» is the whole match, and a
      // «$» without a digit is copied as it is.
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

}  // namespace quorvin
