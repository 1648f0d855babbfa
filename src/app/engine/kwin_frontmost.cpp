#include "app/engine/kwin_frontmost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

#include "core/log.h"

namespace murvel {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";

QDBusMessage callScripting(const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(kKWin, "/Scripting", kScripting, method);
  call.setArguments(args);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

QString scriptTemplate() {
  // The runtime folder is the user's own; elsewhere a fresh file of a unique name, created
  // exclusively and readable by us alone, so that nobody can slip another script in.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QString folder = runtime.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(runtime);
  return folder + "/murvel-kwin-XXXXXX.js";
}

}  // namespace

QString KWinScriptFrontmost::scriptText(const QString& busName) {
  // Plasma 6 names windows "window", Plasma 5 "client"; the process id goes as text, since
  // a script's numbers reach the bus as doubles.
  return QStringLiteral(
             "var receiver = \"%1\";\n"
             "function report(w) {\n"
             "  if (!w) { callDBus(receiver, \"%2\", \"app.murvel.Murvel.ActiveWindow\", \"NoWindow\"); return; }\n"
             "  callDBus(receiver, \"%2\", \"app.murvel.Murvel.ActiveWindow\", \"WindowActivated\",\n"
             "           String(w.resourceClass || \"\"), String(w.desktopFileName || \"\"), String(w.caption || \"\"),\n"
             "           String(w.pid || 0));\n"
             "}\n"
             "if (workspace.windowActivated) {\n"
             "  workspace.windowActivated.connect(report);\n"
             "  report(workspace.activeWindow);\n"
             "} else {\n"
             "  workspace.clientActivated.connect(report);\n"
             "  report(workspace.activeClient);\n"
             "}\n")
      .arg(busName, QString::fromLatin1(kObjectPath));
}

std::unique_ptr<KWinScriptFrontmost> KWinScriptFrontmost::load() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kKWin)) return nullptr;
  // A unique name is all digits, dots and the colon; anything else never enters the script.
  const QString self = bus.baseService();
  if (!QRegularExpression(QStringLiteral("^:[0-9]+\\.[0-9]+$")).match(self).hasMatch()) return nullptr;
  std::unique_ptr<KWinScriptFrontmost> f(new KWinScriptFrontmost);
  // Watched before it is asked, so that no change slips between.
  f->ownerWatcher_ =
      std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kKWin), bus, QDBusServiceWatcher::WatchForOwnerChange);
  KWinScriptFrontmost* receiver = f.get();
  QObject::connect(f->ownerWatcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, receiver,
                   [receiver](const QString&, const QString&, const QString& owner) { receiver->kwinOwner_ = owner; });
  f->kwinOwner_ = bus.interface()->serviceOwner(kKWin).value();
  f->registered_ = bus.registerObject(kObjectPath, f.get(), QDBusConnection::ExportScriptableSlots);
  if (!f->registered_) return nullptr;
  f->script_ = std::make_unique<QTemporaryFile>(scriptTemplate());
  if (!f->script_->open()) return nullptr;
  f->script_->write(scriptText(self).toUtf8());
  f->script_->flush();
  // A script of an earlier run still reports to a connection that is gone.
  callScripting("unloadScript", {QString::fromLatin1(kPluginName)});
  const QDBusMessage loaded = callScripting("loadScript", {f->script_->fileName(), QString::fromLatin1(kPluginName)});
  if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty() ||
      loaded.arguments().first().toInt() < 0) {
    logEvent("frontmost.kwin_script", {{"result", std::string("refused")}});
    return nullptr;
  }
  f->scriptLoaded_ = true;
  if (callScripting("start", {}).type() != QDBusMessage::ReplyMessage) return nullptr;
  return f;
}

KWinScriptFrontmost::~KWinScriptFrontmost() {
  if (scriptLoaded_) callScripting("unloadScript", {QString::fromLatin1(kPluginName)});
  if (registered_) QDBusConnection::sessionBus().unregisterObject(kObjectPath);
}

bool KWinScriptFrontmost::fromKWin() const {
  if (!calledFromDBus()) return false;
  return !kwinOwner_.isEmpty() && message().service() == kwinOwner_;
}

void KWinScriptFrontmost::WindowActivated(const QString& resourceClass, const QString& desktopFileName,
                                          const QString& caption, const QString& pid) {
  if (!fromKWin()) return;
  desktop::FrontmostWindow w;
  w.appID = (resourceClass.isEmpty() ? desktopFileName : resourceClass).toStdString();
  if (!caption.isEmpty()) w.title = caption.toStdString();
  bool ok = false;
  const int p = pid.toInt(&ok);
  if (ok && p > 0) w.pid = p;
  window_ = std::move(w);
}

void KWinScriptFrontmost::NoWindow() {
  if (fromKWin()) window_.reset();
}

}  // namespace murvel
