// Light or dark from the desktop's settings portal on the session bus: read at start,
// followed when the desktop changes it, and the views follow without being rebuilt.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/ui/appearance.h"
#include "app/ui/ui_types.h"
#include "fakes/private_session_bus.h"
#include "gui_application.h"

namespace murvel {
namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";

// Stands in for the desktop portal: answers Read as the real one does (a variant in a
// variant) and sends SettingChanged.
class FakeSettingsPortal : public QDBusVirtualObject {
public:
  // A connection of its own, as the portal is another process.
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
  uint colorScheme = 1;
  bool animations = false;

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.portal.Settings\">"
        "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"v\" direction=\"out\"/></method>"
        "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/></signal>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kInterface) || message.member() != QLatin1String("Read")) return false;
    const QList<QVariant> args = message.arguments();
    const QString nameSpace = args.value(0).toString();
    const QString key = args.value(1).toString();
    QVariant inner;
    if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
      inner = QVariant::fromValue(colorScheme);
    else if (nameSpace == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
      inner = QVariant::fromValue(animations);
    if (!inner.isValid())
      return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                      QStringLiteral("no such setting")));
    return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(inner))))));
  }

  // Changes a setting as the desktop does: the stored value, then the signal.
  void change(const QString& nameSpace, const QString& key, const QVariant& value) {
    if (key == QLatin1String("color-scheme")) colorScheme = value.toUInt();
    if (key == QLatin1String("enable-animations")) animations = value.toBool();
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
    bus.send(signal);
  }
};

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !condition()) spin(20);
  return condition();
}

TEST(AppearancePortal, ReadsAndFollowsTheColourScheme) {
  // The desktop's real portal may run on the shared bus (any call to it starts it): the
  // fake gets a bus of its own, when nothing in this process has connected yet.
  std::unique_ptr<testing::PrivateSessionBus> ownBus;
  if (!QCoreApplication::instance()) {
    ownBus = std::make_unique<testing::PrivateSessionBus>();
    ASSERT_TRUE(ownBus->running()) << "dbus-daemon (package dbus-daemon) did not start";
  }
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus (scripts/test-env)";
  systemtest::guiApplication();
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  if (bus.interface()->isServiceRegistered(kService)) GTEST_SKIP() << "a real settings portal runs on this bus";

  FakeSettingsPortal portal;
  ASSERT_TRUE(portal.bus.registerVirtualObject(kPath, &portal));
  ASSERT_TRUE(portal.bus.registerService(kService));

  // Read at start: dark preferred, animations off.
  Appearance appearance;
  EXPECT_FALSE(appearance.dark());  // the offscreen palette is light until the portal answers
  appearance.watchPortal();
  EXPECT_TRUE(waitFor([&] { return appearance.dark(); }));
  EXPECT_TRUE(waitFor([&] { return appearance.reduceMotion(); }));

  // A view whose colours come from the desktop's appearance.
  QQmlEngine engine;
  registerUiTypes(engine);
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport Murvel 1.0\nRectangle { color: Theme.ink }", QUrl(QStringLiteral("qrc:/murvel/qml/T.qml")));
  std::unique_ptr<QObject> view(component.create());
  ASSERT_TRUE(view) << component.errorString().toStdString();
  auto ink = [&] { return view->property("color").value<QColor>().rgb() & 0xFFFFFF; };
  EXPECT_TRUE(waitFor([&] { return ink() == 0xF5F5F7u; }));

  // The desktop switches to light: both follow, the view without being rebuilt.
  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(2u));
  EXPECT_TRUE(waitFor([&] { return !appearance.dark(); }));
  EXPECT_TRUE(waitFor([&] { return ink() == 0x121212u; }));

  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(1u));
  EXPECT_TRUE(waitFor([&] { return appearance.dark(); }));
  EXPECT_TRUE(waitFor([&] { return ink() == 0xF5F5F7u; }));
  EXPECT_TRUE(Appearance::system()->dark());

  // No preference: back to the palette, which is light here.
  portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(0u));
  EXPECT_TRUE(waitFor([&] { return !appearance.dark(); }));

  portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QVariant(true));
  EXPECT_TRUE(waitFor([&] { return !appearance.reduceMotion(); }));

  portal.bus.unregisterService(kService);
  portal.bus.unregisterObject(kPath);
}

}  // namespace
}  // namespace murvel
