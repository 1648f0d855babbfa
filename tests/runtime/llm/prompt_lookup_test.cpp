#include "runtime/llm/prompt_lookup.h"

#include <gtest/gtest.h>

namespace murvel::llm {
namespace {

using Tokens = std::vector<std::int32_t>;

struct ProposeCase {
  const char* name;
  Tokens source;
  Tokens history;
  std::size_t limit;
  Tokens expected;
};

TEST(PromptLookup, ProposesWhatFollowedTheLongestMatch) {
  const ProposeCase cases[] = {
      {"continues after a two-token match", {1, 2, 3, 4, 5}, {9, 2, 3}, 8, {4, 5}},
      {"the limit cuts the run", {1, 2, 3, 4, 5, 6}, {1, 2}, 2, {3, 4}},
      {"a single shared token is no match", {1, 2, 3}, {9, 2}, 8, {}},
      {"the longer match wins over an earlier short one", {7, 3, 8, 6, 7, 3, 4}, {6, 7, 3}, 8, {4}},
      {"a match at the very end has nothing to follow", {1, 2, 3}, {2, 3}, 8, {}},
      {"an empty history proposes nothing", {1, 2, 3}, {}, 8, {}},
      {"a zero limit proposes nothing", {1, 2, 3}, {1, 2}, 0, {}},
  };
  for (const auto& c : cases) {
    PromptLookup lookup(c.source);
    EXPECT_EQ(lookup.propose(c.history, c.limit), c.expected) << c.name;
  }
}

TEST(PromptLookup, ReadsOnAfterTheLastAcceptedRunWhenWordsRepeat) {
  // "a b c a b d": after accepting up to the second "a b", the answer goes on with "d".
  PromptLookup lookup({1, 2, 3, 1, 2, 4});
  EXPECT_EQ(lookup.propose({1, 2}, 2), (Tokens{3, 1}));
  lookup.report(2, 2);
  EXPECT_EQ(lookup.propose({1, 2, 3, 1, 2}, 4), (Tokens{4}));
}

TEST(PromptLookup, GoesOnWhereTheAcceptedRunEndedEvenWhenThePhraseOccursEarlier) {
  // The expected answer (5 6 7 5 6 8) comes first, then the user's words (5 6 9).
  PromptLookup lookup({5, 6, 7, 5, 6, 8, 5, 6, 9});
  EXPECT_EQ(lookup.propose({5, 6}, 3), (Tokens{7, 5, 6}));
  lookup.report(3, 3);
  EXPECT_EQ(lookup.propose({5, 6, 7, 5, 6}, 3), (Tokens{8, 5, 6}));
  lookup.report(3, 1);
  // The run broke after "8": the answer said "5 6" again, which now reads on at the
  // user's words.
  EXPECT_EQ(lookup.propose({5, 6, 7, 5, 6, 8, 5, 6}, 3), (Tokens{9}));
}

TEST(PromptLookup, PausesAfterFailuresAndPausesLongerEachTime) {
  PromptLookup::Options o;
  o.failuresBeforePause = 2;
  o.firstPause = 3;
  o.longestPause = 5;
  PromptLookup lookup({1, 2, 3, 4}, o);
  auto proposals = [&](int steps) {
    int n = 0;
    for (int i = 0; i < steps; ++i) {
      auto d = lookup.propose({1, 2}, 2);
      if (!d.empty()) {
        ++n;
        lookup.report(d.size(), 0);
      }
    }
    return n;
  };
  // Two failures, a pause of 3, two failures, a pause of 5 (doubled, capped), ...
  EXPECT_EQ(proposals(2), 2);
  EXPECT_EQ(proposals(3), 0);
  EXPECT_EQ(proposals(2), 2);
  EXPECT_EQ(proposals(5), 0);
  EXPECT_EQ(proposals(2), 2);
  EXPECT_EQ(proposals(5), 0);  // capped at the longest pause
  // An accepted draft resets the pause to the first length.
  EXPECT_EQ(proposals(2), 2);
  lookup = PromptLookup({1, 2, 3, 4}, o);
  lookup.report(2, 1);
  EXPECT_EQ(proposals(2), 2);
  EXPECT_EQ(proposals(3), 0);
  EXPECT_EQ(proposals(1), 1);
}

}  // namespace
}  // namespace murvel::llm
