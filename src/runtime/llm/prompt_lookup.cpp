/*
 * Guesses the next tokens of an answer by finding its latest tokens in the source and proposing
 * what follows them there. The caller alternates propose and report: propose notes where its draft
 * began, and report turns that into a cursor for the next search, or counts a failure that may
 * lead to a pause.
 */
#include "runtime/llm/prompt_lookup.h"

#include <algorithm>

namespace murvel::llm {

PromptLookup::PromptLookup(std::vector<std::int32_t> source, Options options)
    : source_(std::move(source)), options_(options), nextPause_(options.firstPause) {}

std::vector<std::int32_t> PromptLookup::propose(const std::vector<std::int32_t>& history, std::size_t limit) {
  if (pause_ > 0) {
    // The pause is counted in calls of propose, not in time.
    --pause_;
    return {};
  }
  if (limit == 0) return {};
  std::size_t longest = std::min({options_.maxMatch, history.size(), source_.size()});
  // Right after an accepted run the answer most likely goes on reading where it was.
  if (cursor_ > 0 && cursor_ < source_.size() && longest >= options_.minMatch &&
      std::equal(history.end() - static_cast<std::ptrdiff_t>(options_.minMatch), history.end(),
                 source_.begin() + static_cast<std::ptrdiff_t>(cursor_ - options_.minMatch))) {
    lastStart_ = cursor_;
    std::size_t to = std::min(source_.size(), cursor_ + limit);
    return {source_.begin() + static_cast<std::ptrdiff_t>(cursor_), source_.begin() + static_cast<std::ptrdiff_t>(to)};
  }
  // Longer matches are tried first. The n > 0 test stops the unsigned counter from wrapping when
  // minMatch is 0.
  for (std::size_t n = longest; n >= options_.minMatch && n > 0; --n) {
    auto tail = history.end() - static_cast<std::ptrdiff_t>(n);
    std::size_t best = source_.size();
    // Prefer the occurrence right after the last accepted run: the answer reads the
    // dictation front to back, and repeated words would otherwise send it backwards.
    for (std::size_t at = 0; at + n < source_.size(); ++at) {
      if (!std::equal(tail, history.end(), source_.begin() + static_cast<std::ptrdiff_t>(at))) continue;
      // The first occurrence is only the fallback. With source A B C A B D, a tail of A B and
      // cursor 4, position 0 is noted, but position 3 wins because 3 + 2 >= 4, and D is proposed.
      if (best == source_.size()) best = at;
      if (at + n >= cursor_) {
        best = at;
        break;
      }
    }
    if (best == source_.size()) continue;
    std::size_t from = best + n;
    std::size_t to = std::min(source_.size(), from + limit);
    lastStart_ = from;
    return {source_.begin() + static_cast<std::ptrdiff_t>(from), source_.begin() + static_cast<std::ptrdiff_t>(to)};
  }
  return {};
}

void PromptLookup::report(std::size_t proposed, std::size_t accepted) {
  if (proposed == 0) return;
  if (accepted > 0) {
    cursor_ = lastStart_ + accepted;
    failures_ = 0;
    nextPause_ = options_.firstPause;
    return;
  }
  // With the default options two rejected drafts in a row pause for 16 calls, the next two for 32,
  // and so on up to 256; one accepted token resets this.
  if (++failures_ < options_.failuresBeforePause) return;
  failures_ = 0;
  pause_ = nextPause_;
  nextPause_ = std::min(options_.longestPause, nextPause_ * 2);
}

}  // namespace murvel::llm
