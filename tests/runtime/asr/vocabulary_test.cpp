#include "runtime/asr/vocabulary.h"

#include <gtest/gtest.h>

namespace murvel::asr {
namespace {

const std::string kW = "\xE2\x96\x81";  // word marker

TEST(Detokenize, JoinsPiecesAsTheModelWasTrained) {
  const struct {
    std::vector<std::string> pieces;
    std::string text;
  } cases[] = {
      {{kW + "Hallo", ",", kW + "das", kW + "ist"}, "Hallo, das ist"},
      {{kW, kW + "Test"}, "Test"},                      // markers before any text are dropped
      {{"<unk>", "<s>", kW + "a", "</s>", "[BLANK]"}, "a"},
      {{kW + "Stra", "ße", kW + kW + "x"}, "Straße  x"},  // no space folding
      {{"<0x41>", "<|endoftext|>"}, "<0x41><|endoftext|>"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detokenize(c.pieces), c.text);
}

TEST(Pieces, WordStartsAndPunctuation) {
  EXPECT_TRUE(isWordStart(kW + "das"));
  EXPECT_TRUE(isWordStart("_x"));
  EXPECT_FALSE(isWordStart("das"));
  for (const std::string& p : std::vector<std::string>{".", ",", kW + "-", "_?", "'", "\"", "(", "}"}) EXPECT_TRUE(isPunctuation(p)) << p;
  for (const std::string& p : std::vector<std::string>{"..", "a", kW, "", "ß", kW + "a"}) EXPECT_FALSE(isPunctuation(p)) << p;
}

TEST(Pieces, PunctuationTakesTheEndOfTheWordBefore) {
  const std::vector<std::string> pieces = {",", kW + "das", "'", "'", kW + "Pro", "."};
  std::vector<TimeSpan> spans = {{0, 8}, {8, 24}, {24, 24}, {32, 40}, {40, 56}, {56, 64}};
  collapsePunctuationTimes(pieces, spans);
  const std::vector<std::pair<int, int>> want = {{0, 8}, {8, 24}, {24, 24}, {24, 24}, {40, 56}, {56, 56}};
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].start, want[i].first) << i;
    EXPECT_EQ(spans[i].end, want[i].second) << i;
  }
}

}  // namespace
}  // namespace murvel::asr
