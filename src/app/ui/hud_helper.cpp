/*
 * Runs the floating HUD in a process of its own and ties it to the application by a socket pair.
 * HudHelperLink starts the helper, sends it model snapshots and show or hide commands, and turns
 * the events it returns into clicks on the application's model. In the helper, runHudHelper
 * applies those commands to a second model and window and reports the user's clicks. Both sides
 * buffer unread and unsent bytes, since a stream may split a message anywhere. A closed socket is
 * the sign to end, in either direction.
 */
#include "app/ui/hud_helper.h"

#include <QApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "app/ui/floating_hud_controller.h"
#include "app/ui/hud_model.h"
#include "app/ui/murvel_theme.h"
#include "app/ui/ui_types.h"
#include "base/text.h"

namespace murvel {

namespace {

// Lines still unwritten past this mean the helper stopped reading: it is ended.
constexpr qsizetype kMaxPending = 4 * 1024 * 1024;
// How long a helper may take to end once its socket closed.
constexpr std::chrono::milliseconds kEndGrace{1000};

// Reads what has arrived on a non-blocking socket; false once the other end closed.
bool readAvailable(int fd, QByteArray& into) {
  // The loop drains the socket piece by piece: 40000 waiting bytes arrive as 16384, 16384 and
  // 7232, and a further read finds nothing. On a blocking socket that last read would hang.
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes mean the other end closed, while EAGAIN only means nothing more for now. Bytes
    // read before the close are already in `into`, so callers should use them even when this is
    // false.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Writes as much of `out` as the socket takes; false once the other end is gone.
bool writeAvailable(int fd, QByteArray& out) {
  while (!out.isEmpty()) {
    // MSG_NOSIGNAL turns a vanished reader into an error return; otherwise SIGPIPE would end the
    // process by default.
    const ssize_t n = ::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
    if (n > 0) {
      // send() may take only part, so the rest stays at the front and the byte order is kept.
      out.remove(0, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

}  // namespace

// ---- The application's side ---------------------------------------------------------

HudHelperLink::HudHelperLink(HudModel* model, QString program, QObject* parent)
    : QObject(parent),
      model_(model),
      program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program)) {
  // The slot is given by name, so renaming sendState() means changing this text as well.
  model_->connectChanges(this, "sendState()");
}

HudHelperLink::~HudHelperLink() { stop(); }

qint64 HudHelperLink::helperPid() const { return process_ ? process_->processId() : 0; }

bool HudHelperLink::start() {
  if (running()) return true;
  // Clears what is left of a helper that has ended, so no old socket or half-read line carries
  // over.
  stop();
  int pair[2];
  // Close-on-exec keeps both ends out of other programs the application starts. The modifier below
  // lifts it for the helper's end, in the child only.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return false;
  const int childEnd = pair[1];
  process_ = std::make_unique<QProcess>();
  process_->setProgram(program_);
  process_->setArguments({QStringLiteral("--hud-helper=%1").arg(childEnd)});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The helper uses Qt's X11 platform plugin, whichever one the application itself runs on.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  process_->setProcessEnvironment(env);
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardInputFile(QProcess::nullDevice());
  // Only the helper's end crosses into the helper, blocking as it reads it there.
  process_->setChildProcessModifier([childEnd] {
    ::fcntl(childEnd, F_SETFD, 0);
    ::fcntl(childEnd, F_SETFL, ::fcntl(childEnd, F_GETFL) & ~O_NONBLOCK);
  });
  // The child receives its copy of the descriptor during start(), so the parent may close its own
  // only afterwards. It has to close it: while a copy stays open here, the end of the helper would
  // never show as a closed socket.
  process_->start();
  ::close(childEnd);
  // This blocks the caller for up to five seconds. On failure the application's end is closed too,
  // and the link is left as if never started.
  if (!process_->waitForStarted(5000)) {
    ::close(pair[0]);
    process_.reset();
    return false;
  }
  socket_ = pair[0];
  readable_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
  connect(readable_.get(), &QSocketNotifier::activated, this, &HudHelperLink::read);
  writable_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
  // A socket is writable nearly all the time, so this notifier would fire without pause. flush()
  // switches it on only while bytes are left over.
  writable_->setEnabled(false);
  connect(writable_.get(), &QSocketNotifier::activated, this, &HudHelperLink::flush);
  // A new helper knows nothing of the model, so the full state goes out before any show command.
  sendState();
  return true;
}

void HudHelperLink::stop() {
  // The notifiers go before the descriptor is closed, so they never watch a closed number or one
  // reused for another file.
  readable_.reset();
  writable_.reset();
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  in_.clear();
  out_.clear();
  if (process_ && process_->state() != QProcess::NotRunning) {
    // The helper ends when its socket closes; one that does not is ended a second later.
    // Nothing here waits for either: the window would stand still meanwhile.
    QProcess* ending = process_.release();
    // Having been released, the process object looks after itself and is deleted once the helper
    // has finished.
    connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    // With the process as context object, the timer is dropped if the helper ended and was deleted
    // in time.
    QTimer::singleShot(kEndGrace, ending, [ending] { ending->kill(); });
  }
  process_.reset();
}

bool HudHelperLink::show(HudPlacement placement) {
  if (!start()) return false;
  HudHelperCommand c;
  c.kind = HudHelperCommand::Kind::show;
  c.placement = placement;
  send(c);
  // Asked again because send() stops the link when the helper is gone or too far behind.
  return running();
}

void HudHelperLink::hide() {
  if (!running()) return;
  HudHelperCommand c;
  c.kind = HudHelperCommand::Kind::hide;
  send(c);
}

void HudHelperLink::sendState() {
  // Changes are dropped while no helper runs; nothing is lost, as start() sends the current state.
  // Each message is a whole snapshot, not a difference.
  if (!running()) return;
  HudHelperCommand c;
  c.kind = HudHelperCommand::Kind::state;
  c.state = hudSnapshotOf(*model_);
  send(c);
}

void HudHelperLink::send(const HudHelperCommand& command) {
  out_ += encodeHudHelperCommand(command);
  // The backlog is measured with the new command included. stop() empties the buffer as well, so a
  // later start begins clean.
  if (out_.size() > kMaxPending) {
    stop();
    return;
  }
  flush();
}

// Called after each new command and again by the write notifier, until the buffer is empty.
void HudHelperLink::flush() {
  if (!running()) return;
  if (!writeAvailable(socket_, out_)) {
    stop();
    return;
  }
  writable_->setEnabled(!out_.isEmpty());
}

void HudHelperLink::read() {
  if (!running()) return;
  // The result is kept until the lines are handled, because the last events may arrive together
  // with the close.
  const bool open = readAvailable(socket_, in_);
  for (const QByteArray& line : takeHudHelperLines(in_)) {
    const auto event = decodeHudHelperEvent(line);
    // A line that cannot be decoded is skipped, and the connection stays up.
    if (!event) continue;
    switch (*event) {
      case HudHelperEvent::shown: emit shown(); break;
      case HudHelperEvent::clickPill: model_->clickPill(); break;
      case HudHelperEvent::clickRecordingDot: model_->clickRecordingDot(); break;
      case HudHelperEvent::acceptLearnedWord: model_->clickAcceptLearnedWord(); break;
      case HudHelperEvent::dismissLearnedWord: model_->clickDismissLearnedWord(); break;
    }
  }
  // The helper ended; the next show starts a new one.
  if (!open) stop();
}

// ---- The helper's side --------------------------------------------------------------

std::optional<int> hudHelperSwitch(int argc, char** argv) {
  static constexpr char kSwitch[] = "--hud-helper=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!text::startsWith(arg, kSwitch)) continue;
    // sizeof counts the closing zero byte, hence the minus one: "--hud-helper=7" leaves "7".
    const auto fd = text::parseInt(arg.substr(sizeof kSwitch - 1));
    // Descriptors 0 to 2 are the standard streams and are refused. An unusable value does not end
    // the search; later arguments are still tried.
    if (fd && *fd > STDERR_FILENO && *fd < 65536) return static_cast<int>(*fd);
  }
  return std::nullopt;
}

// Returns 2 if the descriptor is no stream socket, 1 if the window could not be made, else the
// event loop's result. The descriptor is made non-blocking before use, because readAvailable reads
// until nothing is left.
int runHudHelper(int fd, int argc, char** argv) {
  // Only a socket is taken: a file handed over by mistake is never read or written.
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return 2;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  QApplication::setApplicationName("Murvel");
  QApplication app(argc, argv);
  // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
  QQuickStyle::setStyle("Basic");
  MurvelTheme::registerBundledFonts();
  QQmlEngine engine;
  registerUiTypes(engine);
  HudModel model;
  FloatingHUDController hud(&engine, &model);
  if (!hud.window()) return 1;

  QByteArray in, out;
  // A lost connection or a backlog over the limit ends the helper, just as the link gives up on
  // its side.
  auto send = [&](HudHelperEvent e) {
    out += encodeHudHelperEvent(e);
    if (!writeAvailable(fd, out) || out.size() > kMaxPending) app.quit();
  };
  // Clicks in this window raise requests on the helper's model, which only become events here. The
  // application replays them on its own model, where they take effect.
  QObject::connect(&model, &HudModel::openOverviewRequested, [&] { send(HudHelperEvent::clickPill); });
  QObject::connect(&model, &HudModel::stopRequested, [&] { send(HudHelperEvent::clickRecordingDot); });
  // Stopping and toggling the preview both come from the recording dot, so they send the same
  // event.
  QObject::connect(&model, &HudModel::togglePreviewRequested, [&] { send(HudHelperEvent::clickRecordingDot); });
  QObject::connect(&model, &HudModel::acceptLearnedWordRequested, [&] { send(HudHelperEvent::acceptLearnedWord); });
  QObject::connect(&model, &HudModel::dismissLearnedWordRequested, [&] { send(HudHelperEvent::dismissLearnedWord); });
  bool announce = false;
  // The event waits for the first frame swapped after a show command, so the application learns
  // that something was drawn and not merely requested. Later frames send nothing until the flag is
  // set again.
  QObject::connect(hud.window(), &QQuickWindow::frameSwapped, &app, [&] {
    if (announce) send(HudHelperEvent::shown);
    announce = false;
  });

  QSocketNotifier readable(fd, QSocketNotifier::Read);
  QObject::connect(&readable, &QSocketNotifier::activated, &app, [&] {
    const bool open = readAvailable(fd, in);
    for (const QByteArray& line : takeHudHelperLines(in)) {
      const auto c = decodeHudHelperCommand(line);
      if (!c) continue;
      switch (c->kind) {
        case HudHelperCommand::Kind::state: applyHudSnapshot(model, c->state); break;
        case HudHelperCommand::Kind::show:
          // Read before hud.show() changes the visibility. A window already on screen sends no
          // further shown event, even if its placement changes.
          announce = !hud.window()->isVisible();
          hud.show(c->placement);
          break;
        case HudHelperCommand::Kind::hide: hud.hide(); break;
      }
    }
    // The application ended or let go of us.
    if (!open) app.quit();
  });
  const int rc = app.exec();
  ::close(fd);
  return rc;
}

}  // namespace murvel
