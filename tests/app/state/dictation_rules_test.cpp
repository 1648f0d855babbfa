#include "app/state/dictation_rules.h"

#include <gtest/gtest.h>

namespace murvel::dictation {
namespace {

using namespace std::chrono_literals;

TEST(DictationRules, NormalizeChunkSpacing) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hallo.Wie geht es dir", "Hallo. Wie geht es dir"},
      {"z.B. Das", "z.B. Das"},
      {"3.5", "3.5"},
      {"a  \t b", "a b"},
      {"  \n ", ""},
      {"  Gut!Über alles ", "Gut! Über alles"},
      {"Ende.ÄRGER", "Ende.ÄRGER"},  // an upper-case word is not a sentence start here
      {"straße?Öfter", "straße? Öfter"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeChunkSpacing(c.in), c.out) << c.in;
}

TEST(DictationRules, SentenceJoinSeparator) {
  std::vector<std::string> guten = {"Guten Tag."};
  EXPECT_EQ(sentenceJoinSeparator(guten, "wie geht es?"), " ");
  EXPECT_EQ(sentenceJoinSeparator(guten, ", und"), "");
  for (const char* closer : {",", ".", ";", ":", "!", "?", ")", "]"})
    EXPECT_EQ(sentenceJoinSeparator(guten, std::string(closer) + "x"), "") << closer;
  EXPECT_EQ(sentenceJoinSeparator(guten, ""), " ");
  EXPECT_EQ(sentenceJoinSeparator({}, "Hallo"), "");
  EXPECT_EQ(sentenceJoinSeparator({"Zeile\n"}, "Hallo"), "");
  EXPECT_EQ(sentenceJoinSeparator({"Wort "}, "Hallo"), "");
  EXPECT_EQ(sentenceJoinSeparator({"Erster.", ""}, "Hallo"), "");
}

TEST(DictationRules, ContextHoldsTheLastSixChunksAndTheLast600Characters) {
  EXPECT_EQ(recentCommittedContext({}, 600), std::nullopt);
  EXPECT_EQ(recentCommittedContext({""}, 600), std::nullopt);
  std::vector<std::string> seven = {"eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben"};
  EXPECT_EQ(recentCommittedContext(seven, 600), "zwei drei vier fünf sechs sieben");
  // Cut from the end, counting characters rather than bytes.
  std::vector<std::string> long_ = {std::string(400, 'a'), "äöü" + std::string(300, 'b')};
  auto context = recentCommittedContext(long_, 600);
  ASSERT_TRUE(context);
  EXPECT_EQ(*context, std::string(296, 'a') + " äöü" + std::string(300, 'b'));
  EXPECT_EQ(recentCommittedContext({"Grüße"}, 3), "üße");
}

TEST(DictationRules, LengthRuleBoundaries) {
  EXPECT_TRUE(isTooShort(0.2, 3200));    // long enough in samples, too short in time
  EXPECT_TRUE(isTooShort(0.25, 3199));   // 3,199 samples is a tap
  EXPECT_FALSE(isTooShort(0.25, 3200));  // 3,200 passes
  EXPECT_FALSE(isTooShort(0.22, 4000));
}

TEST(DictationRules, ThresholdsFollowTheNoiseLevelWithinTheirClamps) {
  struct Case {
    float noise, speech, silence;
  } cases[] = {{0.0f, 0.14f, 0.08f}, {0.1f, 0.19f, 0.145f}, {0.5f, 0.48f, 0.36f}};
  for (const auto& c : cases) {
    auto t = liveThresholds(c.noise);
    EXPECT_FLOAT_EQ(t.speech, c.speech);
    EXPECT_FLOAT_EQ(t.silence, c.silence);
  }
}

// Feeds one level per 0.25 s tick; returns the tick indices that committed.
std::vector<int> commits(const std::vector<float>& levels) {
  PauseTracker tracker;
  std::vector<int> out;
  auto t = Clock::time_point{} + 10s;
  for (size_t i = 0; i < levels.size(); ++i) {
    if (tracker.tick(levels[i], 0.0f, t)) {
      out.push_back(static_cast<int>(i));
      tracker.clearSpeechHeard();
    }
    t += 250ms;
  }
  return out;
}

std::vector<float> run(std::initializer_list<std::pair<float, int>> spans) {
  std::vector<float> out;
  for (auto [level, n] : spans) out.insert(out.end(), static_cast<size_t>(n), level);
  return out;
}

TEST(PauseTracker, CommitsAtTheFirstTickAfter1_65sOfSilenceFromTheFirstSilentTick) {
  // 2 s of speech (ticks 0-7), silence from tick 8: 1.65 s later is 8 + 6.6 -> tick 15.
  EXPECT_EQ(commits(run({{0.3f, 8}, {0.0f, 10}})), std::vector<int>{15});
  // A pause that ends after 1.5 s commits nothing.
  EXPECT_EQ(commits(run({{0.3f, 8}, {0.0f, 6}, {0.3f, 1}})), std::vector<int>{});
  // Nothing heard yet: silence never commits.
  EXPECT_EQ(commits(run({{0.0f, 20}})), std::vector<int>{});
}

TEST(PauseTracker, CoughRestartsThePauseButAMiddleLevelDoesNot) {
  // Cough at tick 12 (speech level): the pause restarts at tick 13, commit at 13 + 7 = 20.
  EXPECT_EQ(commits(run({{0.3f, 8}, {0.0f, 4}, {0.3f, 1}, {0.0f, 10}})), std::vector<int>{20});
  // A level between the thresholds at tick 12 neither ends nor restarts it: commit at 15.
  EXPECT_EQ(commits(run({{0.3f, 8}, {0.0f, 4}, {0.1f, 1}, {0.0f, 10}})), std::vector<int>{15});
}

TEST(PauseTracker, NeedsSpeechToHaveBegun1_6sAgo) {
  // One tick of speech then silence: the silence rule alone decides (1.65 > 1.6).
  EXPECT_EQ(commits(run({{0.3f, 1}, {0.0f, 10}})), std::vector<int>{8});
}

}  // namespace
}  // namespace murvel::dictation
