// The text rules of the files and meetings page, as tables.
#include <gtest/gtest.h>

#include "app/ui/files/files_page_rules.h"

namespace murvel::filespage {
namespace {

using Status = FileTranscriber::Status;

// Calls the page's pure rule functions with fixed input and compares what they return, without a
// window, app state or event loop. Most cases sit in local tables, and the loop below a table
// usually prints the input, so a failing row can be told from the output. meeting() builds the
// records that the search, speaker and info line tests share, and pre() adds the wrapper expected
// around a summary line.
TEST(FilesPageRules, DurationsWordsAndNames) {
  // Seconds are rounded before they are split: 1.4 gives 0:01, 1.5 gives 0:02, and 59.5 becomes 60
  // and so 1:00. Zero and negative input show one second, and minutes run past 59, so 4500 s is
  // 75:00.
  struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "0:01"}, {1.4, "0:01"}, {1.5, "0:02"}, {65, "1:05"}, {4500, "75:00"}, {-3, "0:01"}, {59.5, "1:00"}};
  for (const auto& c : durations) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;

  // A run of white space separates words once, and white space at the ends adds none. The no-break
  // space separates too, which makes three words of the last row.
  struct {
    const char* text;
    int words;
  } counts[] = {{"", 0}, {"   ", 0}, {"eins   zwei\nDrei", 3}, {"\tein Wort ", 2}, {"Grüße\u00A0aus Köln", 3}};
  for (const auto& c : counts) EXPECT_EQ(wordCount(c.text), c.words) << c.text;

  // Only the last extension is cut, and a leading dot does not begin one, so ".hidden" stays
  // whole.
  struct {
    const char* file;
    const char* base;
  } bases[] = {{"interview.m4a", "interview"}, {"interview.final.m4a", "interview.final"}, {"ohne", "ohne"}, {".hidden", ".hidden"}};
  for (const auto& c : bases) EXPECT_EQ(exportBaseName(c.file), c.base) << c.file;

  // What the save dialog proposes, from the title or base name and the extension.
  const std::string longUmlauts(200, 'x');  // then "ü" of two bytes each: byte 251 is inside one
  std::string umlauts;
  // Sixty of them are 120 bytes. With ".txt" taking 4 of 255 bytes, 251 remain: 200 for the x and
  // 50 for 25 whole umlauts. The 26th would end at byte 252, so the name stops at 250.
  for (int i = 0; i < 60; ++i) umlauts += "ü";
  // Slashes and backslashes turn into "-", control characters and line separators into spaces, and
  // dots and spaces at the front go: "../../etc/passwd" becomes "..-..-etc-passwd" and then
  // "-..-etc-passwd". Trimming also follows the cut, as the row with 250 letters and three spaces
  // shows. The literal with \x01 is split because the "d" after it would be read as another hex
  // digit.
  struct {
    std::string base;
    const char* extension;
    std::string name;
  } names[] = {
      {"Zoom · 3. März, 09:05", "srt", "Zoom · 3. März, 09:05.srt"},
      {"../../etc/passwd", "txt", "-..-etc-passwd.txt"},
      {".bashrc", "txt", "bashrc.txt"},
      {"a/b\\c", "md", "a-b-c.md"},
      {"", "txt", "Meeting.txt"},
      {"...", "vtt", "Meeting.vtt"},
      {" \t ", "txt", "Meeting.txt"},
      {"Zeile\neins\u2028zwei\x01"
       "drei\u0085vier\x7f",
       "txt", "Zeile eins zwei drei vier.txt"},
      {std::string("a\0b", 3), "md", "a b.md"},
      {"\n\t. Titel ", "txt", "Titel.txt"},
      {std::string(300, 'a'), "txt", std::string(251, 'a') + ".txt"},
      {longUmlauts + umlauts, "txt", longUmlauts + umlauts.substr(0, 50) + ".txt"},
      {std::string(250, 'a') + "   b", "txt", std::string(250, 'a') + ".txt"},
      {"bad\xff", "txt", "bad\uFFFD.txt"},
  };
  for (const auto& c : names) {
    const std::string got = suggestedExportName(c.base, c.extension, kMeetingNameFallback);
    EXPECT_EQ(got, c.name) << c.base;
    // size() counts bytes, not characters, and the limit includes the extension.
    EXPECT_LE(got.size(), 255u) << c.base;
  }
  EXPECT_EQ(suggestedExportName("", "srt", kResultNameFallback), "Transkript.srt");
}

// Builds a record whose lines become segments of five seconds each, back to back. A missing
// speaker stays missing and an empty one stays empty, so both cases can be tested. The duration is
// set on its own and need not match the segments.
MeetingRecord meeting(std::string title, std::vector<std::pair<std::optional<std::string>, std::string>> lines,
                      std::optional<MeetingSummary> summary = std::nullopt, double seconds = 60) {
  MeetingRecord m;
  m.id = Uuid::random();
  m.title = std::move(title);
  m.durationSeconds = seconds;
  double t = 0;
  for (auto& [speaker, text] : lines) {
    TranscriptSegment s;
    s.id = Uuid::random();
    s.startSeconds = t;
    // Stores the raised t as the end, which is then the next start: 0 to 5, 5 to 10.
    s.endSeconds = t += 5;
    s.speaker = speaker;
    s.text = text;
    m.segments.push_back(s);
  }
  m.summary = std::move(summary);
  return m;
}

TEST(FilesPageRules, MeetingSearchSelectionAndHighlight) {
  // The first text appears in no other field, so the query "nicht gesucht" finding nothing shows
  // that this field is left out of the search, while the other three are found.
  MeetingSummary summary{"Nicht gesucht", "Budget besprochen", {"Release im Mai"}, {"Angebot schicken"}};
  std::vector<MeetingRecord> meetings{
      meeting("Zoom · 3. März, 09:05", {{"Ich", "Hallo zusammen"}, {"Anna", "Guten Morgen"}}),
      meeting("Meeting · 2. März", {{"Ich", "Der Prototyp steht"}}, summary),
      meeting("Teams · 1. März", {{std::nullopt, "Ohne Sprecher"}}),
  };
  // Queries are trimmed and ignore case, and an empty one keeps every meeting. Speaker labels
  // count as well: "anna" occurs only as a label.
  struct {
    const char* query;
    std::vector<int> found;
  } searches[] = {
      {"", {0, 1, 2}},           {"  ZOOM  ", {0}},        {"anna", {0}},   {"angebot", {1}}, {"MAI", {1}},
      {"budget", {1}},           {"nicht gesucht", {}},    {"prototyp", {1}}, {"ich", {0, 1}}, {"xyz", {}},
  };
  for (const auto& c : searches) {
    const auto filtered = filteredMeetings(meetings, c.query);
    std::vector<int> got;
    // The filter returns pointers into the vector, so the distance from its start is the index.
    // The vector must not grow while they are in use.
    for (const auto* m : filtered) got.push_back(static_cast<int>(m - meetings.data()));
    EXPECT_EQ(got, c.found) << c.query;
  }

  const auto all = filteredMeetings(meetings, "");
  const auto onlySecond = filteredMeetings(meetings, "budget");
  const auto none = filteredMeetings(meetings, "xyz");
  // An active meeting that still exists is shown even when the filter hides it; otherwise the
  // first filtered one is shown, or none. The highlight falls back to the first row only when no
  // selection is set: an unknown id shows meeting 0 but highlights nothing.
  struct {
    const std::vector<const MeetingRecord*>* filtered;
    std::optional<Uuid> active;
    int shown;  // -1: none
    std::vector<bool> highlighted;
  } selections[] = {
      {&all, std::nullopt, 0, {true, false, false}},
      {&onlySecond, std::nullopt, 1, {false, true, false}},
      {&onlySecond, meetings[2].id, 2, {false, false, true}},  // the selection stays shown while hidden
      {&none, std::nullopt, -1, {false, false, false}},
      {&all, Uuid::random(), 0, {false, false, false}},  // a deleted selection falls back
  };
  for (const auto& c : selections) {
    const MeetingRecord* shown = shownMeeting(meetings, *c.filtered, c.active);
    EXPECT_EQ(shown ? static_cast<int>(shown - meetings.data()) : -1, c.shown);
    for (size_t i = 0; i < meetings.size(); ++i)
      EXPECT_EQ(isHighlighted(meetings[i], *c.filtered, c.active), c.highlighted[i]) << i;
  }

  EXPECT_EQ(historyTitle(1), "Meeting-Verlauf (1)");
  EXPECT_EQ(noMatchText(" xyz "), "Keine Meetings passend zu „ xyz “ gefunden.");
}

TEST(FilesPageRules, SpeakersRenameAndMeetingLines) {
  // Labels come once each, in order of first appearance, and case matters, so "Ich" and "ich" are
  // two speakers. Empty and missing labels are skipped.
  const auto m = meeting("M", {{"Ich", "a"}, {"Teilnehmer", "b"}, {"Ich", "c"}, {"", "d"}, {std::nullopt, "e"}, {"ich", "f"}},
                         std::nullopt, 125);
  EXPECT_EQ(uniqueSpeakers(m), (std::vector<std::string>{"Ich", "Teilnehmer", "ich"}));
  EXPECT_TRUE(uniqueSpeakers(meeting("N", {{std::nullopt, "x"}})).empty());

  // The draft is trimmed first. Nothing is stored when it is then empty or equals the old label,
  // but a change of case alone counts as a rename.
  struct {
    const char* draft;
    const char* old;
    std::optional<std::string> stored;
  } renames[] = {{"  Anna \n", "Teilnehmer", "Anna"}, {"Teilnehmer", "Teilnehmer", std::nullopt},
                 {"   ", "Teilnehmer", std::nullopt},  {"teilnehmer", "Teilnehmer", "teilnehmer"}};
  for (const auto& c : renames) EXPECT_EQ(renameTarget(c.draft, c.old), c.stored) << c.draft;

  EXPECT_EQ(liveLine(65, false), "LIVE · 01:05 · NUR MIKROFON");
  // 3725 s is 1 h, 2 min and 5 s; the hour appears only once it is reached.
  EXPECT_EQ(liveLine(3725, true), "LIVE · 1:02:05 · MIKROFON + SYSTEMAUDIO");
  EXPECT_EQ(meetingInfoLine(meeting("M", {{"Ich", "a"}, {"Ich", "b"}}, std::nullopt, 125)), "02:05 · 2 ABSCHNITTE · LOKAL");
}

TEST(FilesPageRules, StatusRowAndResultLine) {
  // Progress is the chunk divided by the total, 1 of 4 being 0.25. A total of zero must give 1
  // instead of an infinite quotient. An error leaves this row empty.
  struct {
    Status status;
    const char* text;
    const char* chunks;
    double progress;
  } rows[] = {
      {Status::decoding("talk.m4a"), "Öffne Audiospur aus „talk.m4a“ …", "", 0},
      {Status::transcribing("talk.m4a", 1, 4), "Transkribiere „talk.m4a“ …", "1 / 4", 0.25},
      {Status::transcribing("talk.m4a", 4, 4), "Transkribiere „talk.m4a“ …", "4 / 4", 1},
      {Status::transcribing("x", 1, 0), "Transkribiere „x“ …", "1 / 0", 1},
      {Status::summarizing("talk.m4a"), "Fasse „talk.m4a“ lokal zusammen …", "", 0},
      {Status::error("Fehler bei x: y"), "", "", 0},
      {Status::idle(), "", "", 0},
  };
  for (const auto& c : rows) {
    const StatusRow row = statusRow(c.status);
    EXPECT_EQ(row.text, c.text);
    EXPECT_EQ(row.chunkText, c.chunks);
    EXPECT_DOUBLE_EQ(row.progress, c.progress);
  }
  FileTranscriber::JobResult r;
  r.fileName = "talk.m4a";
  r.audioSeconds = 65;
  r.transcript = "eins  zwei\ndrei";
  EXPECT_EQ(resultInfoLine(r), "1:05 · 3 WÖRTER");
}

// A summary line as drawn: its white space kept as written.
std::string pre(const std::string& html) { return "<span style=\"white-space:pre-wrap\">" + html + "</span>"; }

TEST(FilesPageRules, SummaryLinesEscapeEverythingButInlineEmphasis) {
  // Bold, italic and code become tags, and everything else is escaped or left as typed, links and
  // images included. Asterisks between spaces and an unclosed pair stay literal.
  struct {
    const char* line;
    const char* html;
  } inlines[] = {
      {"**fett** und *kursiv*", "<b>fett</b> und <i>kursiv</i>"},
      {"`a<b` Code", "<code>a&lt;b</code> Code"},
      {"<b>nicht fett</b>", "&lt;b&gt;nicht fett&lt;/b&gt;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"[x](javascript:alert(1))", "[x](javascript:alert(1))"},
      {"![bild](http://example.org/a.png)", "![bild](http://example.org/a.png)"},
      {"**<script>**", "<b>&lt;script&gt;</b>"},
      {"2 * 3 * 4", "2 * 3 * 4"},
      {"**offen", "**offen"},
      {"a & \"b\" 'c'", "a &amp; &quot;b&quot; &#39;c&#39;"},
      {"**fett *innen***", "<b>fett <i>innen</i></b>"},
  };
  for (const auto& c : inlines) EXPECT_EQ(inlineMarkdownHtml(c.line), c.html) << c.line;

  struct Line {
    bool spacer;
    std::string html;
    bool operator==(const SummaryLine& l) const { return spacer == l.spacer && html == l.html; }
  };
  // A dash or asterisk is a bullet only with white space after it, so "-drei" stays. An empty line
  // becomes a spacer, and "\r\n" counts as two breaks, which puts a spacer between its lines.
  struct {
    const char* summary;
    std::vector<Line> lines;
  } summaries[] = {
      {"- eins\n* zwei\n-drei", {{false, pre("• eins")}, {false, pre("• zwei")}, {false, pre("-drei")}}},
      {"a\n\n  b\t", {{false, pre("a")}, {true, ""}, {false, pre("b")}}},
      {"a\r\nb", {{false, pre("a")}, {true, ""}, {false, pre("b")}}},
      {"• schon   Punkt", {{false, pre("• schon   Punkt")}}},
      {"-   **wichtig**", {{false, pre("• <b>wichtig</b>")}}},
      {"", {{true, ""}}},
      // Every line break character ends a line, not only the line feed.
      {"a\u2028b\u2029c\u0085d\re\vf\fg",
       {{false, pre("a")},
        {false, pre("b")},
        {false, pre("c")},
        {false, pre("d")},
        {false, pre("e")},
        {false, pre("f")},
        {false, pre("g")}}},
      // Horizontal white space of every kind is trimmed; inside the line it stays.
      {"\u00A0- a\t\tb\u2003", {{false, pre("• a\t\tb")}}},
  };
  for (const auto& c : summaries) {
    const auto got = summaryLines(c.summary);
    // Stops here on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(got.size(), c.lines.size()) << c.summary;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(c.lines[i] == got[i]) << c.summary << " line " << i << ": " << got[i].html;
  }
}

TEST(FilesPageRules, ExportSegmentsOfAResult) {
  FileTranscriber::JobResult r;
  r.transcript = "Alles in einem";
  // Without segments of its own, a result is exported as one that spans the audio but lasts at
  // least a second: 0.4 s ends at 1, 12.5 s at 12.5.
  struct {
    double audio;
    double end;
  } cases[] = {{0.4, 1}, {12.5, 12.5}, {0, 1}};
  for (const auto& c : cases) {
    r.audioSeconds = c.audio;
    const auto segments = exportSegments(r);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].startSeconds, 0);
    EXPECT_EQ(segments[0].endSeconds, c.end);
    EXPECT_EQ(segments[0].text, "Alles in einem");
    EXPECT_FALSE(segments[0].speaker);
  }
  TranscriptSegment own;
  own.text = "eigen";
  // Once the result has segments, they take the place of the single one made from the transcript.
  r.segments = {own, own};
  EXPECT_EQ(exportSegments(r).size(), 2u);
}

}  // namespace
}  // namespace murvel::filespage
