// ICU regular expressions over UTF-8 text, with match positions as UTF-8 byte
// offsets. A pattern is compiled once; every search makes its own matcher, so one
// compiled pattern may be used from many threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/german/chars.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace quorvin {

struct RegexMatch {
  chars::TextRange range;
  // Group ranges by number (group 0 is the whole match); a group that took no part
  // is none.
  std::vector<std::optional<chars::TextRange>> groups;
  std::string_view group(std::string_view text, std::size_t n) const;
};

class Regex {
public:
  // `shortLived` patterns (made for one call) keep no matcher in the per-thread cache.
  explicit Regex(std::string_view pattern, bool caseInsensitive = false, bool shortLived = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // A pattern that does not compile matches nothing.
  bool valid() const { return pattern_ != nullptr; }

  // The leftmost match that starts at or after `from`.
  std::optional<RegexMatch> search(std::string_view text, std::size_t from = 0) const;
  bool containedIn(std::string_view text) const { return search(text).has_value(); }
  // Every match, left to right, without overlaps.
  std::vector<RegexMatch> findAll(std::string_view text) const;
  // Replaces every match by what `replacement` makes of it.
  std::string replaceAll(std::string_view text,
                         const std::function<std::string(const RegexMatch&)>& replacement) const;
  // Replaces every match by a template in which "$1".."$9" stand for groups.
  std::string replaceAll(std::string_view text, std::string_view templ) const;

private:
  std::unique_ptr<icu::RegexPattern> pattern_;
  std::uint64_t serial_ = 0;  // names this pattern in the per-thread matcher cache; 0: not cached
};

}  // namespace quorvin
