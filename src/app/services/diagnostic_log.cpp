/*
 * Keeps a bounded list of timestamped event lines in memory, mirrors it to a log file and builds
 * the problem report from it. An event goes to memory first and is then appended to the file; when
 * the file has grown too long or a write failed, the whole file is replaced from memory instead. A
 * marker file written at start and removed on a clean quit shows the next start whether the last
 * session ended properly. Termination signals are turned into a normal Qt quit so that they take
 * that clean path too. One mutex guards the lines and the file state.
 */
#include "app/services/diagnostic_log.h"

#include "kit/core/foundation/app_config.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"
#include "base/xdg.h"

namespace murvel {

namespace fs = std::filesystem;

namespace {

// A last line without a line break is returned as well, so a torn line still counts as one.
std::vector<std::string> splitNonEmptyLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line, '\n'))
    if (!line.empty()) out.push_back(line);
  return out;
}

// Without a Qt application the arguments come from /proc, where each one ends in a null byte; that
// is why getline splits at '\0'.
std::vector<std::string> processArguments() {
  std::vector<std::string> args;
  if (QCoreApplication::instance()) {
    for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
    return args;
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Lets sharedIfCreated() look for the log without creating it; null until shared() has run.
std::atomic<MacDiagnosticLog*> sharedLog{nullptr};

}  // namespace

bool MacDiagnosticLog::isTestRunArgument(std::string_view a) {
  return a.starts_with("--benchmark-e2e") || a.starts_with("--test-file=") || a.starts_with("--render-qa-dir=");
}

MacDiagnosticLog::MacDiagnosticLog(Options options) : now_(std::move(options.now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  std::error_code ec;
  try {
    // The product's data folder holds the user's texts: owner only from the start.
    xdg::ensureFolder(options.folder);
  } catch (const FileError&) {
    // The lines stay in memory.
  }
  logFileURL_ = options.folder / logFileName;
  sessionMarkerURL_ = options.folder / markerFileName;
  try {
    if (auto text = readFile(logFileURL_, 4u * 1024u * 1024u)) {
      auto all = splitNonEmptyLines(*text);
      // Keeps the newest lines: with maxLines + 3 read, the first three are skipped.
      size_t first = all.size() > maxLines ? all.size() - maxLines : 0;
      memoryLines_.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    }
  } catch (const std::exception&) {
    // An unreadable log starts empty.
  }
  for (const auto& a : options.arguments)
    if (isTestRunArgument(a)) testRun_ = true;
  // Must be read before the marker is written below, or every start would look like one after a
  // crash. Test runs leave the marker alone, so they neither report a crash nor hide one.
  hadUnexpectedPreviousExit_ = !testRun_ && fs::exists(sessionMarkerURL_, ec);
  if (!testRun_) {
    std::ofstream marker(sessionMarkerURL_, std::ios::binary | std::ios::trunc);
    marker << "active\n";
  }
  // One whole write at start: the file then holds exactly the kept lines (also when a
  // crash tore its last line), and the events that follow are appended.
  std::lock_guard guard(lock_);
  pushLocked(formatIsoDate(now_()) + " app.launch");
  rewriteLocked();
}

MacDiagnosticLog::~MacDiagnosticLog() {
  if (appendFd_ >= 0) ::close(appendFd_);
}

// The log is created on first use and not destroyed, so it can still be used late in the process.
// The clean-exit hook is connected only during that first call: the Qt application must exist by
// then, or the marker stays behind at quit.
MacDiagnosticLog& MacDiagnosticLog::shared() {
  static MacDiagnosticLog* log = [] {
    auto* created = new MacDiagnosticLog(Options{xdg::dataHome() / "Murvel", processArguments(), {}});
    sharedLog.store(created);
    if (!created->isTestRun() && QCoreApplication::instance())
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                       [created] { created->markCleanShutdown(); });
    return created;
  }();
  return *log;
}

MacDiagnosticLog* MacDiagnosticLog::sharedIfCreated() { return sharedLog.load(); }

// Memory comes before the file because appendLocked() may rewrite the file from memory, which must
// already hold this line.
void MacDiagnosticLog::record(std::string_view event) {
  std::string line = formatIsoDate(now_()) + " " + std::string(event);
  std::lock_guard guard(lock_);
  pushLocked(line);
  appendLocked(line);
}

// The caller holds lock_, as for the other two functions ending in Locked.
void MacDiagnosticLog::pushLocked(std::string line) {
  memoryLines_.push_back(std::move(line));
  if (memoryLines_.size() > maxLines)
    memoryLines_.erase(memoryLines_.begin(),
                       memoryLines_.begin() + static_cast<std::ptrdiff_t>(memoryLines_.size() - maxLines));
}

void MacDiagnosticLog::appendLocked(const std::string& line) {
  // Letting the file reach twice maxLines makes full rewrites rare: after one that leaves maxLines
  // lines, another maxLines events are appended and the next one rewrites. The new line is already
  // in memory, so it must not be appended again after the rewrite.
  if (fileInDoubt_ || linesInFile_ + 1 > 2 * maxLines) {
    rewriteLocked();
    return;
  }
  if (appendFd_ < 0) {
    appendFd_ = ::open(logFileURL_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (appendFd_ < 0) {
      fileInDoubt_ = true;
      return;
    }
  }
  const std::string text = line + "\n";
  // One write per line: O_APPEND keeps lines of this process whole.
  if (::write(appendFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // Part of the line may be in the file; the next event replaces the file as a whole.
    fileInDoubt_ = true;
    return;
  }
  ++linesInFile_;
}

void MacDiagnosticLog::rewriteLocked() {
  std::string text;
  for (const auto& l : memoryLines_) text += l + "\n";
  // The open descriptor belongs to the file being replaced.
  if (appendFd_ >= 0) {
    ::close(appendFd_);
    appendFd_ = -1;
  }
  try {
    writeFileAtomically(logFileURL_, text, 0600);
    linesInFile_ = memoryLines_.size();
    fileInDoubt_ = false;
  } catch (const std::exception&) {
    // The lines in memory stay valid; the next event tries again.
    fileInDoubt_ = true;
  }
}

void MacDiagnosticLog::markCleanShutdown() {
  if (testRun_) return;
  record("app.clean_exit");
  std::error_code ec;
  // Comes after the last event, and a failure to remove the marker is ignored.
  fs::remove(sessionMarkerURL_, ec);
}

std::vector<std::string> MacDiagnosticLog::lines() const {
  std::lock_guard guard(lock_);
  return memoryLines_;
}

std::string MacDiagnosticLog::speechStatusText(SpeechState state, double progress) {
  switch (state) {
    case SpeechState::downloading: {
      // Casting NaN or infinity to int would be undefined, so such values become 0. The percentage
      // is truncated: 0.426 gives 42%.
      double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
      return "Download " + std::to_string(static_cast<int>(p * 100)) + "%";
    }
    case SpeechState::ready: return "Bereit";
    case SpeechState::failed: return "Fehler";
    case SpeechState::idle: return "Inaktiv";
    case SpeechState::loading: return "Lädt";
    case SpeechState::missing: return "Fehlt";
  }
  return "Inaktiv";
}

std::vector<std::string> MacDiagnosticLog::buildSummaryLines(const ReportInputs& in) const {
  size_t count = 0;
  {
    // Held only for the count, and released before the strings are built.
    std::lock_guard guard(lock_);
    count = memoryLines_.size();
  }
  std::string version = in.version.empty() ? "2.0" : in.version;
  std::string build = in.build.empty() ? "1" : in.build;
  return {
      "Murvel " + version + " (" + build + ") · " + in.systemName + " · " + in.architecture,
      "Spracherkennung: " + in.speechStatus + " · Glättung: " + in.engineName,
      std::string("Mikrofon: ") + (in.microphoneOK ? "OK" : "Fehlt") + " · Bedienungshilfen: " +
          (in.accessibilityOK ? "OK" : "Fehlt") + " · " + std::to_string(count) + " Log-Zeilen",
  };
}

std::string MacDiagnosticLog::buildFullReport(const ReportInputs& in) const {
  std::vector<std::string> out = {"Murvel Linux Diagnose-Bericht",
                                  "Enthält keine Diktate, Wörter, Namen oder Tonaufnahmen."};
  std::string rule;
  for (int i = 0; i < 44; ++i) rule += "\u2500";
  out.push_back(rule);
  for (auto& l : buildSummaryLines(in)) out.push_back(l);
  for (const auto& l : in.technicalLines) out.push_back(l);
  out.push_back("");
  out.push_back("Letzte technische Ereignisse:");
  // Works on a copy taken under the lock, so events recorded meanwhile do not disturb the loop.
  std::vector<std::string> kept = lines();
  size_t first = kept.size() > reportLines ? kept.size() - reportLines : 0;
  for (size_t i = first; i < kept.size(); ++i) out.push_back(kept[i]);
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) text += '\n';
    text += out[i];
  }
  return text;
}

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char would index outside `hex`. UTF-8 is encoded byte by
  // byte, so "ä" (C3 A4) becomes "%C3%A4" and a line break "%0A".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string MacDiagnosticLog::supportMailURL(const ReportInputs& inputs, std::string_view subject) const {
  std::string body = "Beschreibe kurz, was passiert ist:\n\n\n" + buildFullReport(inputs);
  return std::string("mailto:") + supportEmail() + "?subject=" + percentEncode(subject) +
         "&body=" + percentEncode(body);
}

namespace {

// The handler writes to end 1 and the main loop reads from end 0.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
  char b = 1;
  // Async-signal-safe: only a write to the pipe; the main loop does the rest.
  [[maybe_unused]] auto n = ::write(signalPipe[1], &b, 1);
}

}  // namespace

// Needs the Qt application and does nothing on a second call. The socket pair and its notifier are
// set up before the handlers, so a signal finds a valid descriptor to write to. If the pair cannot
// be made, the signals keep their previous handling.
void installTerminationSignalHandlers() {
  auto* app = QCoreApplication::instance();
  if (!app || signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    char b;
    // Takes one byte per wake-up; a further signal's byte wakes the notifier again.
    [[maybe_unused]] auto n = ::read(signalPipe[0], &b, 1);
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls that can be restarted then resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

std::string MacDiagnosticLog::supportEmail() { return quorvin::AppConfig::supportEmail().value_or(std::string()); }

}  // namespace murvel
