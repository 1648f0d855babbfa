// The product's privacy-safe technical event log: the last 200 events in memory and in
// "diagnostics.log", a run marker ".active_session" that tells a run which did not end
// cleanly, and the texts of the problem report. Events are fixed dotted names; dictated
// text, words, names and audio never enter it.
//
// Events are appended to the file without an fsync (they come from any thread, also the
// GUI thread); once it holds twice the kept lines it is rewritten with the kept ones, so
// it stays small and its last 200 lines are always the kept lines.
//
// Thread-safe: one mutex guards the lines and the file write.
// What each log channel of the process is for: core/log.h.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_date.h"

namespace murvel {

class MacDiagnosticLog {
public:
  static constexpr size_t maxLines = 200;
  static constexpr size_t reportLines = 40;
  static constexpr const char* logFileName = "diagnostics.log";
  static constexpr const char* markerFileName = ".active_session";
  // The configured support address (the product configuration's "SUPPORT_EMAIL").
  static std::string supportEmail();

  struct Options {
    std::filesystem::path folder;        // the product folder
    std::vector<std::string> arguments;  // the command line, to tell test runs
    std::function<TimePoint()> now;      // the wall clock; system time when empty
  };

  // Reads the kept lines, decides about the previous run, writes the marker (not in a
  // test run) and records "app.launch".
  explicit MacDiagnosticLog(Options options);
  ~MacDiagnosticLog();
  MacDiagnosticLog(const MacDiagnosticLog&) = delete;
  MacDiagnosticLog& operator=(const MacDiagnosticLog&) = delete;

  // One log per process, as its session marker is one: in $XDG_DATA_HOME/Murvel, created on
  // first use. In a normal run the application's end (aboutToQuit) records the clean exit.
  static MacDiagnosticLog& shared();
  // The shared log if it has been created.
  static MacDiagnosticLog* sharedIfCreated();
  static bool isTestRunArgument(std::string_view argument);

  void record(std::string_view event);
  // Records "app.clean_exit" and removes the marker; nothing in a test run.
  void markCleanShutdown();

  bool hadUnexpectedPreviousExit() const { return hadUnexpectedPreviousExit_; }
  bool isTestRun() const { return testRun_; }
  std::vector<std::string> lines() const;
  const std::filesystem::path& logFileURL() const { return logFileURL_; }
  const std::filesystem::path& sessionMarkerURL() const { return sessionMarkerURL_; }

  // What the report says about the application.
  struct ReportInputs {
    std::string version;       // empty: "2.0"
    std::string build;         // empty: "1"
    std::string systemName;    // the distribution's name and version
    std::string architecture;  // "x86_64"
    std::string speechStatus;  // "Bereit", "Download 42%", ...
    std::string engineName;    // display name of the active text engine
    bool microphoneOK = false;
    bool accessibilityOK = false;
    // Lines about the desktop's back ends, printed after the summary in the full report.
    std::vector<std::string> technicalLines;
  };
  // The speech model's state as the report names it: "Download 42%", "Bereit", "Fehler",
  // "Inaktiv", "Lädt", "Fehlt".
  enum class SpeechState { idle, missing, downloading, loading, ready, failed };
  static std::string speechStatusText(SpeechState state, double downloadProgress);
  std::vector<std::string> buildSummaryLines(const ReportInputs& inputs) const;
  std::string buildFullReport(const ReportInputs& inputs) const;
  // "mailto:" the support address with the subject and the prepared body, every
  // reserved character percent-encoded.
  std::string supportMailURL(const ReportInputs& inputs, std::string_view subject) const;

private:
  void pushLocked(std::string line);
  void appendLocked(const std::string& line);
  void rewriteLocked();

  mutable std::mutex lock_;
  std::vector<std::string> memoryLines_;
  std::filesystem::path logFileURL_;
  std::filesystem::path sessionMarkerURL_;
  std::function<TimePoint()> now_;
  bool testRun_ = false;
  bool hadUnexpectedPreviousExit_ = false;
  int appendFd_ = -1;         // the log file opened for appending; -1 until needed
  size_t linesInFile_ = 0;    // lines the file holds as far as this log wrote them
  bool fileInDoubt_ = false;  // a write failed: the next event rewrites the whole file
};

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string percentEncode(std::string_view text);

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the Qt application, so that a
// logout ends through aboutToQuit (and the clean exit is recorded). Call once, after the
// application object exists.
void installTerminationSignalHandlers();

}  // namespace murvel
