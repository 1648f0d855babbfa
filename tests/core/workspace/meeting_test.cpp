#include <gtest/gtest.h>

#include "core/workspace/meeting.h"
#include "core/workspace/meeting_prompt_builder.h"

namespace murvel {
namespace {

using json::Json;
using Strings = std::vector<std::string>;

TranscriptSegment segment(double start, double end, std::optional<std::string> speaker, std::string text) {
  return {Uuid::random(), start, end, std::move(speaker), std::move(text)};
}

TEST(MeetingSummaryParse, GermanAnswerInTheInstructedSections) {
  const char* answer =
      "Titel: Planung Q3\n"
      "Kurzfassung:\n"
      "Das Team hat den Zeitplan besprochen.\n"
      "Der Start bleibt im Juli.\n"
      "Entscheidungen:\n"
      "- Start am 1. Juli\n"
      "- Budget bleibt\n"
      "Aufgaben:\n"
      "- [ ] Anna schreibt das Protokoll\n"
      "- [x] Ben bucht den Raum\n";
  MeetingSummary s = MeetingSummary::parse(answer, "Meeting · 3. Mär., 10:00");
  EXPECT_EQ(s.title, "Planung Q3");
  EXPECT_EQ(s.executiveSummary, "Das Team hat den Zeitplan besprochen. Der Start bleibt im Juli.");
  EXPECT_EQ(s.decisions, (Strings{"Start am 1. Juli", "Budget bleibt"}));
  EXPECT_EQ(s.actionItems, (Strings{"Anna schreibt das Protokoll", "Ben bucht den Raum"}));
}

TEST(MeetingSummaryParse, EnglishSectionNamesAndCrLf) {
  const char* answer =
      "Title: Launch review\r\nSummary:\r\nWe reviewed the launch.\r\nDecisions:\r\n* Ship on Monday\r\n"
      "Action Items:\r\n• Dana: update docs\r\n";
  MeetingSummary s = MeetingSummary::parse(answer, "Fallback");
  EXPECT_EQ(s.title, "Launch review");
  EXPECT_EQ(s.executiveSummary, "We reviewed the launch.");
  EXPECT_EQ(s.decisions, Strings{"Ship on Monday"});
  EXPECT_EQ(s.actionItems, Strings{"Dana: update docs"});
}

TEST(MeetingSummaryParse, TitleLines) {
  struct Row { const char* answer; const char* title; };
  const Row rows[] = {
      {"Titel: **Roadmap**", "Roadmap"},
      {"Titel: \"Roadmap\"", "Roadmap"},
      {"Titel: \u201ERoadmap\u201C", "Roadmap"},
      {"Titel: \u201ERoadmap\u201D", "Roadmap\u201D"},
      {"Titel:   ", "Fallback"},
      {"TITLE: Upper", "Upper"},
      {"Titel: Eins\nTitel: Zwei", "Zwei"},
      {"**Titel:** Fett", "Fallback"},
  };
  for (const Row& r : rows) EXPECT_EQ(MeetingSummary::parse(r.answer, "Fallback").title, r.title) << r.answer;
  // A bold title label is content: only its first asterisk goes.
  EXPECT_EQ(MeetingSummary::parse("**Titel:** Fett", "F").executiveSummary, "*Titel:** Fett");
  // Only a title: the whole trimmed answer is the summary.
  EXPECT_EQ(MeetingSummary::parse("  Titel: Nur das \n", "F").executiveSummary, "Titel: Nur das");
}

TEST(MeetingSummaryParse, HeadingsAnywhereMarkersAndFallbacks) {
  MeetingSummary s = MeetingSummary::parse(
      "Vorab eine Zeile.\nKurzfassung:\nWir verteilen die Aufgaben morgen.\nSatz danach.\n"
      "Entscheidungen\n1. Erste\n- \n-    [X]   Zweite\n",
      "F");
  EXPECT_EQ(s.executiveSummary, "Vorab eine Zeile.");
  // "Aufgaben" inside a sentence switched to tasks and dropped the sentence.
  EXPECT_EQ(s.actionItems, Strings{"Satz danach."});
  EXPECT_EQ(s.decisions, (Strings{"1. Erste", "Zweite"}));

  MeetingSummary plain = MeetingSummary::parse("\n  Nur Fließtext ohne Struktur.  \n", "F");
  EXPECT_EQ(plain.title, "F");
  EXPECT_EQ(plain.executiveSummary, "Nur Fließtext ohne Struktur.");
  EXPECT_TRUE(plain.decisions.empty());
  EXPECT_EQ(MeetingSummary::parse("", "F").executiveSummary, "");
  EXPECT_EQ(MeetingSummary::parse("Nächste Schritte:\n- Testen", "F").actionItems, Strings{"Testen"});
}

TEST(MeetingSummaryTest, MarkdownBlock) {
  MeetingSummary s{"T", "Kurz.", {}, {}};
  EXPECT_EQ(s.markdownBlock(), "## Kurzfassung\n\nKurz.\n");
  s.executiveSummary = "";
  EXPECT_EQ(s.markdownBlock(), "## Kurzfassung\n\n\n");
  MeetingSummary full{"T", "Kurz.", {"A", "B"}, {"C"}};
  EXPECT_EQ(full.markdownBlock(),
            "## Kurzfassung\n\nKurz.\n\n## Entscheidungen\n\n- A\n- B\n\n## Aufgaben\n\n- [ ] C\n");
  MeetingSummary tasksOnly{"T", "K", {}, {"C", "D"}};
  EXPECT_EQ(tasksOnly.markdownBlock(), "## Kurzfassung\n\nK\n\n## Aufgaben\n\n- [ ] C\n- [ ] D\n");
}

TEST(MeetingRecordTest, TranscriptAndSpeakerRename) {
  MeetingRecord m{Uuid::random(), "M", fromSecondsSince1970(1767225600), 30,
                  {segment(0, 5, "Ich", "A"), segment(5, 9, "Teilnehmer", "B"), segment(9, 12, std::nullopt, "C"),
                   segment(12, 14, "teilnehmer", "D")},
                  std::nullopt};
  EXPECT_EQ(m.fullTranscript(), "A\n\nB\n\nC\n\nD");
  EXPECT_EQ(MeetingRecord{}.fullTranscript(), "");
  m.renameSpeaker("Teilnehmer", "  Jana Weber \n");
  EXPECT_EQ(m.segments[1].speaker, "Jana Weber");
  EXPECT_EQ(m.segments[0].speaker, "Ich");
  EXPECT_EQ(m.segments[2].speaker, std::nullopt);
  EXPECT_EQ(m.segments[3].speaker, "teilnehmer");
  MeetingRecord before = m;
  m.renameSpeaker("Ich", " \t ");
  m.renameSpeaker("Niemand", "X");
  EXPECT_EQ(m, before);
}

TEST(MeetingRecordTest, JsonRoundTripAndOptionalKeys) {
  MeetingRecord m{Uuid::random(), "M", fromSecondsSince1970(1767225600), 30.5,
                  {segment(0, 5.25, std::nullopt, "A"), segment(5.25, 9, "Ich", "B")}, std::nullopt};
  Json j = m.toJson();
  EXPECT_FALSE(j.contains("summary"));
  EXPECT_FALSE(j["segments"][0].contains("speaker"));
  EXPECT_EQ(MeetingRecord::fromJson(json::parse(json::dump(j))), m);
  m.summary = MeetingSummary{"T", "S", {"d"}, {}};
  EXPECT_EQ(MeetingRecord::fromJson(json::parse(json::dump(m.toJson()))), m);

  Json noText = j;
  noText["segments"][1].erase("text");
  EXPECT_THROW(MeetingRecord::fromJson(noText), json::DecodeError);
  Json badSummary = m.toJson();
  badSummary["summary"].erase("actionItems");
  EXPECT_THROW(MeetingRecord::fromJson(badSummary), json::DecodeError);
  Json nullSummary = m.toJson();
  nullSummary["summary"] = nullptr;
  EXPECT_EQ(MeetingRecord::fromJson(nullSummary).summary, std::nullopt);
}

TEST(MeetingPromptBuilderTest, InstructionPerLanguage) {
  using FastCleaner::DetectedLanguage;
  std::string_view german = MeetingPromptBuilder::automaticSummaryInstruction(DetectedLanguage::german);
  EXPECT_TRUE(german.starts_with("Erstelle eine klare, sachliche Meeting-Zusammenfassung auf Deutsch"));
  EXPECT_NE(german.find("\n<2\u20133 Sätze>\n"), std::string_view::npos);
  EXPECT_TRUE(german.ends_with("\nErfinde keine Fakten oder Namen hinzu."));
  std::string_view english = MeetingPromptBuilder::automaticSummaryInstruction(DetectedLanguage::english);
  EXPECT_EQ(MeetingPromptBuilder::automaticSummaryInstruction(DetectedLanguage::other), english);
  EXPECT_NE(english.find("\n<2-3 sentences>\nDecisions:\n"), std::string_view::npos);
  EXPECT_TRUE(english.ends_with("Action Items:\n- <task and owner, if mentioned>\nNever invent facts or names."));
}

}  // namespace
}  // namespace murvel
