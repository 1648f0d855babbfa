// KWin's scripting interface (org.kde.kwin.Scripting at /Scripting) as far as the frontmost
// window's script uses it: loadScript answers an id (or -1 when told to refuse) and
// remembers the script's text, start and unloadScript are counted. The caller blocks on
// its calls, so the stand-in answers from a thread of its own.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

namespace murvel::testing {

class FakeKWinScripting : public QDBusVirtualObject {
public:
  FakeKWinScripting() {
    moveToThread(&thread_);
    thread_.start();
  }
  ~FakeKWinScripting() override {
    thread_.quit();
    thread_.wait();
  }
  QString script() {
    std::lock_guard<std::mutex> lock(mutex_);
    return scriptText_;
  }

  std::atomic<bool> refuse = false;
  std::atomic<int> loads = 0;
  std::atomic<int> starts = 0;
  std::atomic<int> unloads = 0;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.kde.kwin.Scripting")) return false;
    QDBusMessage reply;
    if (message.member() == QLatin1String("loadScript")) {
      QFile file(message.arguments().value(0).toString());
      if (file.open(QIODevice::ReadOnly)) {
        std::lock_guard<std::mutex> lock(mutex_);
        scriptText_ = QString::fromUtf8(file.readAll());
      }
      reply = message.createReply(QVariant(refuse ? -1 : loads++));
    } else if (message.member() == QLatin1String("start")) {
      ++starts;
      reply = message.createReply();
    } else if (message.member() == QLatin1String("unloadScript")) {
      ++unloads;
      reply = message.createReply(QVariant(true));
    } else {
      return false;
    }
    return connection.send(reply);
  }

private:
  QThread thread_;
  std::mutex mutex_;
  QString scriptText_;
};

}  // namespace murvel::testing
