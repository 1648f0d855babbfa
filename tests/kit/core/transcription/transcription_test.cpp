#include <chrono>
#include <thread>
#include <unordered_set>

#include <gtest/gtest.h>

#include "kit/core/transcription/scripted_transcriber.h"
#include "kit/core/transcription/transcriber.h"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

TEST(LiveTranscriptTest, JoinsTrimmedPartsWithOneBlank) {
  struct Case {
    std::string finalized, volatile_, full;
    bool empty;
  } cases[] = {
      {"  ", "", "", false},
      {" Hallo ", " Welt", "Hallo Welt", false},
      {" Hallo ", "", "Hallo", false},
      {"Hallo\n", "Welt", "Hallo\n Welt", false},
      {"", "", "", true},
      {"\tA\u00a0", "B", "A B", false},
  };
  for (const auto& c : cases) {
    LiveTranscript t{c.finalized, c.volatile_};
    EXPECT_EQ(t.full(), c.full) << c.finalized << "|" << c.volatile_;
    EXPECT_EQ(t.isEmpty(), c.empty);
  }
}

TEST(PauseSwitchTest, NotifiesOnRealChangesOnlyAndOneListener) {
  PauseSwitch sw;
  int first = 0, second = 0;
  sw.observe([&] { ++first; });
  sw.set(false);
  EXPECT_EQ(first, 0);
  sw.set(true);
  sw.set(true);
  EXPECT_EQ(first, 1);
  sw.observe([&] {
    ++second;
    sw.set(sw.isPaused());  // outside the lock: no deadlock, no change
  });
  sw.set(false);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(sw.isPaused());
}

TEST(WordDiffTest, MarksFinalWordsWithoutLivePartner) {
  using W = WordDiff::Word;
  struct Case {
    std::string live, final;
    std::vector<W> words;
  } cases[] = {
      {"Hallo, Welt", "hallo welt!", {{"hallo", false}, {"welt!", false}}},
      {"a b", "b a", {{"b", false}, {"a", true}}},
      {"", "eins zwei", {{"eins", false}, {"zwei", false}}},
      {"eins", "", {}},
      {"eins zwei drei", "eins vier drei", {{"eins", false}, {"vier", true}, {"drei", false}}},
      {"ja , gut", "ja – gut", {{"ja", false}, {"–", false}, {"gut", false}}},
      {"eins\tzwei\ndrei", "eins zwei drei", {{"eins", false}, {"zwei", false}, {"drei", false}}},
      {"Mu\u0308ller", "M\u00fcller", {{"M\u00fcller", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(WordDiff::compare(c.live, c.final), c.words) << c.live << " / " << c.final;
  EXPECT_EQ(WordDiff::changedCount("eins zwei drei", "eins vier drei"), 1u);
}

TEST(WordDiffTest, WordsHashOverTextAndChange) {
  using W = WordDiff::Word;
  EXPECT_EQ(std::hash<W>()({"Welt", true}), std::hash<W>()({"Welt", true}));
  const std::unordered_set<W> words = {{"Welt", true}, {"Welt", false}, {"welt", true}, {"", false}, {"Welt", true}};
  EXPECT_EQ(words.size(), 4u);
  EXPECT_EQ(words.count({"welt", true}), 1u);
  EXPECT_EQ(words.count({"welt", false}), 0u);
}

std::vector<TranscriptionEvent> drain(const TranscriptionStream& s) {
  std::vector<TranscriptionEvent> events;
  while (auto e = s->next(5s)) events.push_back(*e);
  return events;
}

TEST(ScriptedTranscriberTest, PlaysWordsWithTheNewestTwoVolatile) {
  auto t = ScriptedTranscriber::make("eins zwei drei", 5ms, 0ms);
  auto events = drain(t->start("de-DE", {}));
  ASSERT_EQ(events.size(), 6u);
  const LiveTranscript expected[] = {{"", "eins"}, {"", "eins zwei"}, {"eins", "zwei drei"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[2 * i], TranscriptionEvent::live(expected[i]));
    EXPECT_EQ(events[2 * i + 1].kind, TranscriptionEvent::Kind::level);
    EXPECT_GE(events[2 * i + 1].value, 0.25f);
    EXPECT_LE(events[2 * i + 1].value, 0.9f);
  }
  EXPECT_EQ(t->finish(), "eins zwei drei");
}

TEST(ScriptedTranscriberTest, FinishGivesThePlayedWordsAndSplitsAtBlanksOnly) {
  auto t = ScriptedTranscriber::make("eins zwei drei vier", 10s, 0ms);
  t->start("de-DE", {});
  EXPECT_EQ(t->finish(), "");
  auto u = ScriptedTranscriber::make("a\nb c", 1ms, 0ms);
  auto events = drain(u->start("de-DE", {}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].transcript, (LiveTranscript{"", "a\nb c"}));
}

TEST(ScriptedTranscriberTest, PauseStopsAndResumeContinuesWithTheNextWord) {
  auto t = ScriptedTranscriber::make("eins zwei drei", 30ms, 0ms);
  auto sw = std::make_shared<PauseSwitch>();
  auto stream = t->start("de-DE", {}, sw);
  auto first = stream->next(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->transcript, (LiveTranscript{"", "eins"}));
  sw->set(true);
  stream->next(5s);  // the level of the first word
  EXPECT_FALSE(stream->next(100ms));  // no word while paused
  EXPECT_FALSE(stream->isFinished());
  sw->set(false);
  t->resume();
  auto events = drain(stream);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].transcript, (LiveTranscript{"", "eins zwei"}));
  EXPECT_EQ(t->finish(), "eins zwei drei");
}

}  // namespace
}  // namespace quorvin
