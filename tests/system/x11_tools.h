// Waiting on our own event loop, and asking the X desktop's command-line tools, for the
// system tests that show windows in process: the loop keeps serving X events meanwhile.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace murvel::systemtest {

inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline bool waitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (condition()) return true;
    spin(20);
  }
  return condition();
}

// A tool's standard output, trimmed; empty when it does not start.
inline QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(3000)) return {};
  while (p.state() != QProcess::NotRunning) spin(10);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window manager's active window.
inline quint64 activeWindow() {
  // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x1a00007"
  const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
  const qsizetype hash = out.lastIndexOf(QLatin1Char('#'));
  return hash < 0 ? 0 : out.mid(hash + 1).trimmed().toULongLong(nullptr, 16);
}

}  // namespace murvel::systemtest
