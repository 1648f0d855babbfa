/*
 * Drives a RemoteDesktop portal session from the Qt event loop to paste or type text. The
 * constructor opens the session and starts it, at once or after an explanation; post() and
 * insert() then hand it keys. Socket readable, socket writable and timer expiry all lead to
 * pump(), which lets the session work and sets the next wake-ups. Without a session none of these
 * objects exist, so post() and insert() return false before reaching pump().
 */
#include "app/engine/portal_paste.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

#include "app/services/user_defaults.h"
#include "core/log.h"

namespace murvel {

namespace {

void notify(const QString& summary, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  // The 0u must stay unsigned: the argument's type decides the D-Bus signature of the call.
  call.setArguments({QStringLiteral("Murvel"), 0u, QString(), summary, body, QStringList(), QVariantMap(), -1});
  QDBusConnection::sessionBus().send(call);
}

}  // namespace

std::optional<std::string> UserDefaultsRestoreTokenStore::load() {
  return UserDefaults(UserDefaults::standardFile()).string(kKey);
}

void UserDefaultsRestoreTokenStore::save(const std::string& token) {
  UserDefaults(UserDefaults::standardFile()).set(kKey, token);
}

PortalPasteInserter::PortalPasteInserter(desktop::DesktopFamily family, bool typesText) : typesText_(typesText) {
  session_ = portal::RemoteDesktopSession::create(tokens_);
  if (!session_) {
    logEvent("paste.remote_desktop", {{"result", std::string("no_session")}});
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(session_->fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { pump(); });
  writable_ = std::make_unique<QSocketNotifier>(session_->fd(), QSocketNotifier::Write);
  // Off until output waits: a socket with room would otherwise fire again and again.
  writable_->setEnabled(false);
  QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { pump(); });
  due_ = std::make_unique<QTimer>();
  due_->setSingleShot(true);
  QObject::connect(due_.get(), &QTimer::timeout, [this] { pump(); });
  if (portal::consentMayBeAsked(family, session_->version(), session_->hasToken())) {
    notify(QString::fromUtf8(kExplanationSummary),
           QString::fromUtf8(typesText_ ? kTypingExplanationBody : kExplanationBody));
    // The notifier is the timer's context because this class is no QObject; destroying it drops
    // the pending start.
    QTimer::singleShot(kExplanationLead, notifier_.get(), [this] { start(); });
  } else {
    start();
  }
}

// Members go in reverse order, so the timer and notifiers end before the session whose descriptor
// they watch.
PortalPasteInserter::~PortalPasteInserter() = default;

void PortalPasteInserter::pump() {
  // Comes first, since dispatching can change both what waits to be written and the time left.
  session_->dispatch();
  writable_->setEnabled(session_->wantsWrite());
  if (const auto left = session_->timeLeft()) {
    // An overdue time is raised to 1 ms: -5 becomes 1, while 250 stays 250.
    due_->start(std::max(*left, std::chrono::milliseconds(1)));
  } else {
    due_->stop();
  }
}

void PortalPasteInserter::start() {
  session_->start([](bool granted) {
    logEvent("paste.remote_desktop", {{"result", std::string(granted ? "granted" : "refused")}});
  });
  // The start's request went out; its answer is read when the socket turns readable.
  session_->dispatch();
}

bool PortalPasteInserter::post(desktop::PasteChord chord) {
  if (!session_) return false;
  const bool posted = session_->postPaste(chord);
  pump();
  return posted;
}

bool PortalPasteInserter::insert(const std::string& text) {
  if (!session_) return false;
  const bool typed = session_->typeText(text);
  pump();
  return typed;
}

}  // namespace murvel
