#include <limits>

#include <gtest/gtest.h>

#include "core/workspace/transcript_export.h"

namespace murvel {
namespace {

using TranscriptExporter::export_;
using TranscriptExporter::formatClock;
using F = TranscriptExportFormat;

std::vector<TranscriptSegment> example() {
  return {{Uuid::random(), 0, 12.4, "Ich", "A"}, {Uuid::random(), 12.4, 12.9, "Teilnehmer", "B"}};
}

TEST(TranscriptExportTest, FourFormatsOfTheExample) {
  auto segs = example();
  EXPECT_EQ(export_(segs, "T", std::nullopt, F::txt), "Ich: A\n\nTeilnehmer: B");
  EXPECT_EQ(export_(segs, "T", std::nullopt, F::markdown),
            "# T\n\n## Transkript\n\n**[00:00] Ich:** A\n\n**[00:12] Teilnehmer:** B\n");
  EXPECT_EQ(export_(segs, "T", std::nullopt, F::srt),
            "1\n00:00:00,000 --> 00:00:12,400\nIch: A\n\n2\n00:00:12,400 --> 00:00:13,400\nTeilnehmer: B\n");
  EXPECT_EQ(export_(segs, "T", std::nullopt, F::vtt),
            "WEBVTT\n\n00:00:00.000 --> 00:00:12.400\n<v Ich>A\n\n00:00:12.400 --> 00:00:13.400\n<v Teilnehmer>B\n");
}

TEST(TranscriptExportTest, SpeakersSummaryAndEmptyInput) {
  std::vector<TranscriptSegment> segs{{Uuid::random(), 5.0, 9.0, "", "leer"}, {Uuid::random(), 30, 31, std::nullopt, "ohne"}};
  EXPECT_EQ(export_(segs, "x", std::nullopt, F::txt), "leer\n\nohne");
  EXPECT_EQ(export_(segs, "Titel *roh*", "  Zusammenfassung\n\n", F::markdown),
            "# Titel *roh*\n\nZusammenfassung\n\n---\n\n## Transkript\n\n**[00:05]** leer\n\n**[00:30]** ohne\n");
  EXPECT_EQ(export_(segs, "x", " \n\t", F::markdown), "# x\n\n## Transkript\n\n**[00:05]** leer\n\n**[00:30]** ohne\n");
  EXPECT_EQ(export_(segs, "x", std::nullopt, F::srt),
            "1\n00:00:05,000 --> 00:00:09,000\n: leer\n\n2\n00:00:30,000 --> 00:00:31,000\nohne\n");
  EXPECT_EQ(export_(segs, "x", std::nullopt, F::vtt),
            "WEBVTT\n\n00:00:05.000 --> 00:00:09.000\n<v >leer\n\n00:00:30.000 --> 00:00:31.000\nohne\n");
  // Title and summary reach only Markdown.
  EXPECT_EQ(export_(segs, "a", "b", F::srt), export_(segs, "c", std::nullopt, F::srt));

  EXPECT_EQ(export_({}, "T", std::nullopt, F::txt), "");
  EXPECT_EQ(export_({}, "T", std::nullopt, F::markdown), "# T\n\n## Transkript\n");
  EXPECT_EQ(export_({}, "T", std::nullopt, F::srt), "\n");
  EXPECT_EQ(export_({}, "T", std::nullopt, F::vtt), "WEBVTT\n\n\n");
}

TEST(TranscriptExportTest, CueEndAndOrder) {
  std::vector<TranscriptSegment> segs{{Uuid::random(), 5.0, 5.4, std::nullopt, "kurz"},
                                      {Uuid::random(), 1.0, 2.0, std::nullopt, "früher"}};
  EXPECT_EQ(export_(segs, "", std::nullopt, F::srt),
            "1\n00:00:05,000 --> 00:00:06,000\nkurz\n\n2\n00:00:01,000 --> 00:00:02,000\nfrüher\n");
}

TEST(TranscriptExportTest, ClockAndSubtitleStamps) {
  struct Clock { double s; const char* text; };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Clock clocks[] = {{0, "00:00"}, {59.9, "00:59"}, {3599.99, "59:59"}, {3600, "1:00:00"},
                          {36000, "10:00:00"}, {-5, "00:00"}, {inf, "00:00"}, {nan, "00:00"}, {1e300, "00:00"}};
  for (const Clock& c : clocks) EXPECT_EQ(formatClock(c.s), c.text) << c.s;

  struct Stamp { double s; const char* srt; };
  const Stamp stamps[] = {{61.5, "00:01:01,500"}, {3723.004, "01:02:03,004"}, {59.9996, "00:01:00,000"},
                          {0.0005, "00:00:00,001"}, {-1, "00:00:00,000"}, {nan, "00:00:00,000"},
                          {inf, "00:00:00,000"}, {360000, "100:00:00,000"}};
  for (const Stamp& st : stamps) {
    std::vector<TranscriptSegment> one{{Uuid::random(), st.s, 1e9, std::nullopt, "x"}};
    std::string out = export_(one, "", std::nullopt, F::srt);
    EXPECT_EQ(out.substr(2, out.find(" -->") - 2), st.srt) << st.s;
  }
  std::vector<TranscriptSegment> vttOne{{Uuid::random(), 61.5, 70, std::nullopt, "x"}};
  EXPECT_EQ(export_(vttOne, "", std::nullopt, F::vtt).substr(8, 12), "00:01:01.500");
}

TEST(TranscriptExportTest, FormatTable) {
  ASSERT_EQ(allCases<F>().size(), 4u);
  EXPECT_EQ(title(F::srt), "Untertitel (.srt)");
  EXPECT_EQ(fileExtension(F::markdown), "md");
  EXPECT_EQ(title(F::vtt), "WebVTT (.vtt)");
  EXPECT_EQ(fromRawValue<F>("markdown"), F::markdown);
  EXPECT_EQ(fromRawValue<F>("md"), std::nullopt);
}

}  // namespace
}  // namespace murvel
