// Draft tokens for an answer that repeats its prompt: the tokens that followed the
// latest generated n-gram where it occurs in the source (the user's words). A clean-up
// answer copies long runs of the dictation, so a whole run can be verified in one
// decode; where the answer goes its own way, drafting pauses, growing the pause after
// each run of failures, so that rejected drafts cost almost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace murvel::llm {

class PromptLookup {
public:
  struct Options {
    std::size_t minMatch = 2;   // shorter matches guess too often on ordinary tokens
    std::size_t maxMatch = 4;
    int failuresBeforePause = 2;
    int firstPause = 16;        // tokens
    int longestPause = 256;
  };

  explicit PromptLookup(std::vector<std::int32_t> source) : PromptLookup(std::move(source), Options()) {}
  PromptLookup(std::vector<std::int32_t> source, Options options);

  // Up to `limit` drafts to follow `history` (the answer so far, its newest token
  // last), empty when nothing matches or drafting pauses. Each call is one step.
  std::vector<std::int32_t> propose(const std::vector<std::int32_t>& history, std::size_t limit);
  // What the model kept of the last proposal.
  void report(std::size_t proposed, std::size_t accepted);

private:
  std::vector<std::int32_t> source_;
  Options options_;
  std::size_t cursor_ = 0;  // where the last accepted draft ended in the source
  std::size_t lastStart_ = 0;
  int failures_ = 0;
  int pause_ = 0;
  int nextPause_ = 0;
};

}  // namespace murvel::llm
