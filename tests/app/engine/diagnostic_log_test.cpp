/*
 * Checks the diagnostic log: a bounded list of event lines in memory and in a file, a marker file
 * that tells whether the previous run ended cleanly, and the problem report and mail made from
 * them. Creating a log already does much of the work: it loads the old lines, looks at the marker,
 * sets its own and records app.launch. Hence each log built in a test adds one line and counts as
 * a new run. markCleanShutdown() is the counterpart at the end of a run and removes the marker.
 */
#include "app/services/diagnostic_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/atomic_file.h"
#include "base/uuid.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own with a random name, so no marker or log line of another
// test or run can influence it.
class DiagnosticLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("murvel-log-" + Uuid::random().str());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // The clock stands still, so every line written by such a log starts with the same known time.
  // The default arguments are those of an ordinary run.
  MacDiagnosticLog make(std::vector<std::string> args = {"murvel"}) {
    return MacDiagnosticLog({folder, std::move(args), [] { return *parseIsoDate("2026-12-27T10:00:00Z"); }});
  }
  std::string file() { return readFile(folder / "diagnostics.log").value_or(""); }
  fs::path folder;
};

TEST_F(DiagnosticLogTest, KeepsTheLast200LinesAndDropsEmptyOnes) {
  {
    // The inner block closes the stream, so that the text is on disk before the log loads it.
    // Every event is followed by an empty line: if those counted, the last 200 lines would hold
    // only 100 events.
    std::ofstream out(folder / "diagnostics.log");
    for (int i = 0; i < 250; ++i) out << "2026-01-01T00:00:00Z event." << i << "\n\n";
  }
  auto log = make();
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "2026-01-01T00:00:00Z event.51");  // 50 were dropped at load, one by the launch
  EXPECT_EQ(lines.back(), "2026-12-27T10:00:00Z app.launch");
  // The file itself is brought down to the kept lines at the start, not just the list in memory.
  std::string text = file();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_TRUE(text.ends_with("2026-12-27T10:00:00Z app.launch\n"));
}

TEST_F(DiagnosticLogTest, RunMarkerTellsAnUnexpectedEnd) {
  {
    // Leaving the block destroys the log without removing the marker, which looks to the next run
    // just like a crash.
    auto first = make();
    EXPECT_FALSE(first.hadUnexpectedPreviousExit());
    EXPECT_EQ(readFile(folder / ".active_session"), "active\n");
  }
  // The first run never marked a clean shutdown: a crash for the second.
  auto second = make();
  EXPECT_TRUE(second.hadUnexpectedPreviousExit());
  second.markCleanShutdown();
  EXPECT_FALSE(fs::exists(folder / ".active_session"));
  EXPECT_TRUE(file().ends_with(" app.clean_exit\n"));
  auto third = make();
  EXPECT_FALSE(third.hadUnexpectedPreviousExit());
}

// The log is the first to write into the product's data folder: it makes it owner only,
// before the workspace or the archive come.
TEST_F(DiagnosticLogTest, MakesItsFolderOwnerOnly) {
  // The folder made by SetUp already exists, so a missing one below it is used to see the rights
  // the log gives to a folder it creates. The mask leaves out the file type bits.
  const fs::path product = folder / "Murvel";
  MacDiagnosticLog log({product, {"murvel"}, [] { return *parseIsoDate("2026-12-27T10:00:00Z"); }});
  struct stat st {};
  ASSERT_EQ(::stat(product.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A test run must not use up the evidence of a crash: it neither reports the marker nor removes
// it, so the next ordinary run still finds it. It records no clean exit either.
TEST_F(DiagnosticLogTest, TestRunsIgnoreAndKeepTheMarker) {
  std::ofstream(folder / ".active_session") << "active\n";
  for (const char* arg : {"--test-file=/tmp/a.wav", "--render-qa-dir=/tmp/qa", "--benchmark-e2e"}) {
    auto log = make({"murvel", arg});
    EXPECT_TRUE(log.isTestRun()) << arg;
    EXPECT_FALSE(log.hadUnexpectedPreviousExit()) << arg;
    log.markCleanShutdown();
    EXPECT_TRUE(fs::exists(folder / ".active_session")) << arg;
  }
  EXPECT_EQ(file().find("app.clean_exit"), std::string::npos);
  EXPECT_FALSE(MacDiagnosticLog::isTestRunArgument("--tab=Übersicht"));
}

// The accessibility permission is not set in the inputs and therefore appears as missing. The
// single log line counted in the summary is app.launch.
TEST_F(DiagnosticLogTest, ReportAndMail) {
  auto log = make();
  MacDiagnosticLog::ReportInputs in;
  in.systemName = "Debian GNU/Linux 12 (bookworm)";
  in.architecture = "x86_64";
  in.speechStatus = "Download 42%";
  in.engineName = "Kompakt";
  in.microphoneOK = true;
  auto summary = log.buildSummaryLines(in);
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(summary[0], "Murvel 2.0 (1) · Debian GNU/Linux 12 (bookworm) · x86_64");
  EXPECT_EQ(summary[1], "Spracherkennung: Download 42% · Glättung: Kompakt");
  EXPECT_EQ(summary[2], "Mikrofon: OK · Bedienungshilfen: Fehlt · 1 Log-Zeilen");
  // With app.launch this makes 61 lines. The report shows the last 40, so the launch line falls
  // out.
  for (int i = 0; i < 60; ++i) log.record("updater.check_requested");
  std::string report = log.buildFullReport(in);
  EXPECT_TRUE(report.starts_with("Murvel Linux Diagnose-Bericht\nEnthält keine Diktate, Wörter, Namen oder "
                                 "Tonaufnahmen.\n"));
  EXPECT_NE(report.find("\n\nLetzte technische Ereignisse:\n"), std::string::npos);
  // The 40 events are joined by 39 line breaks with none after the last; the other 8 belong to the
  // header, the summary and the heading above them.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 8 + 39);
  EXPECT_EQ(report.find("app.launch"), std::string::npos);  // beyond the last 40
  EXPECT_FALSE(report.ends_with("\n"));
  // Extra technical lines directly follow the summary, ahead of the blank line before the events.
  in.technicalLines = {"Desktop: wayland/sway \u00b7 Kürzel: compositor-bindings"};
  EXPECT_NE(log.buildFullReport(in).find("Log-Zeilen\nDesktop: wayland/sway \u00b7 Kürzel: compositor-bindings\n\n"
                                         "Letzte technische Ereignisse:"),
            std::string::npos);
  in.technicalLines.clear();
  std::string url = log.supportMailURL(in, "Murvel Linux · Problem melden");
  // Subject and body are percent-encoded byte by byte: the middle dot is two bytes in UTF-8 and
  // becomes %C2%B7, a line break becomes %0A. A raw space or line break could cut the address
  // short.
  EXPECT_TRUE(url.starts_with("mailto:support@murvel.app?subject=Murvel%20Linux%20%C2%B7%20Problem%20melden&body="
                              "Beschreibe%20kurz%2C%20was%20passiert%20ist%3A%0A%0A%0AMurvel%20Linux"));
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_EQ(url.find('\n'), std::string::npos);
}

TEST(DiagnosticLog, SpeechStatusTexts) {
  using S = MacDiagnosticLog::SpeechState;
  // The percentage is cut, not rounded: 0.427 gives 42.7 and shows as 42.
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::downloading, 0.427), "Download 42%");
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::downloading, 1.0), "Download 100%");
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::ready, 0), "Bereit");
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::failed, 0), "Fehler");
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::idle, 0), "Inaktiv");
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::loading, 0), "Lädt");
  EXPECT_EQ(MacDiagnosticLog::speechStatusText(S::missing, 0), "Fehlt");
}

// Events are appended to the one file (never a rewrite per event); the file is rewritten
// only once it holds twice the kept lines, and its last 200 lines are the kept ones at
// every moment, so that the next run reads the same lines.
TEST_F(DiagnosticLogTest, EventsAreAppendedAndTheFileStaysBounded) {
  // A file written anew and moved into place has another inode, so an unchanged number shows that
  // the event was appended. A missing file gives 0; the check of the text below rules out that
  // both values are 0.
  auto inode = [&] {
    struct stat st {};
    return ::stat((folder / "diagnostics.log").c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  auto log = make();
  const ino_t first = inode();
  log.record("meeting.start");
  log.record("meeting.consent_accepted");
  EXPECT_EQ(inode(), first) << "the file was replaced for an event";
  EXPECT_TRUE(
      file().ends_with(" app.launch\n2026-12-27T10:00:00Z meeting.start\n"
                       "2026-12-27T10:00:00Z meeting.consent_accepted\n"));
  // The largest number of lines seen after any event. It must exceed the 200 kept lines, which
  // shows that the file is not trimmed each time, and must not pass 400, where the rewrite is due.
  size_t most = 0;
  for (int i = 0; i < 1000; ++i) {
    log.record("updater.check_requested." + std::to_string(i));
    const std::string text = file();
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    most = std::max(most, lines);
    // Compares the complete kept text at 12 points: after events 0, 97 and so on up to 970, and
    // after the last.
    if (i % 97 == 0 || i == 999) {
      std::string kept;
      for (const auto& l : log.lines()) kept += l + "\n";
      EXPECT_TRUE(text.ends_with(kept)) << "after event " << i;
    }
  }
  EXPECT_LE(most, 2 * MacDiagnosticLog::maxLines);
  EXPECT_GT(most, MacDiagnosticLog::maxLines);
  const auto before = log.lines();
  auto next = make();
  auto reread = next.lines();
  ASSERT_EQ(reread.size(), 200u);
  // The new run loads the same 200 lines, then adds its launch line and loses the oldest. So its
  // list without the last entry equals the earlier one without the first.
  EXPECT_EQ(std::vector<std::string>(reread.begin(), reread.end() - 1),
            std::vector<std::string>(before.begin() + 1, before.end()));
}

TEST_F(DiagnosticLogTest, AnUnwritableFolderKeepsTheLinesInMemory) {
  // A folder in this place makes opening the file fail whatever rights the user running the test
  // has. The launch line and the recorded event must still be kept.
  fs::create_directories(folder / "diagnostics.log");  // a folder where the file should be
  auto log = make();
  log.record("meeting.start");
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace murvel
