// The KWin script's receiver on the session bus, with a stand-in for KWin's scripting
// interface that owns KWin's bus name: reports count only when they come from that name.
#include "app/engine/kwin_frontmost.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "fakes/fake_kwin_scripting.h"
#include "system/desktop/test_window_process.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

// Sends a report to this process's receiver from `from`, without waiting for an answer
// (the receiver runs on this very thread), and lets it arrive.
void report(QDBusConnection from, const QString& member, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                     KWinScriptFrontmost::kObjectPath,
                                                     "app.murvel.Murvel.ActiveWindow", member);
  call.setArguments(args);
  from.send(call);
  testing::spinEvents(300ms);
}

struct FakeKWin {
  testing::FakeKWinScripting scripting;
  QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-kwin");
  bool ready = false;
  FakeKWin() {
    ready = connection.isConnected() && connection.registerVirtualObject("/Scripting", &scripting) &&
            connection.registerService("org.kde.KWin");
  }
  ~FakeKWin() {
    connection.unregisterService("org.kde.KWin");
    connection.unregisterObject("/Scripting");
    QDBusConnection::disconnectFromBus("fake-kwin");
  }
};

TEST(KWinScriptFrontmost, TakesReportsOnlyFromKWinsOwnConnection) {
  testing::guiApp();
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run in scripts/test-env)";
  std::optional<desktop::FrontmostWindow> window;
  {
    FakeKWin kwin;
    ASSERT_TRUE(kwin.ready);
    auto frontmost = KWinScriptFrontmost::load();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(kwin.scripting.loads, 1);
    EXPECT_EQ(kwin.scripting.starts, 1);
    // The script reports to this process's own connection.
    EXPECT_TRUE(kwin.scripting.script().contains("\"" + QDBusConnection::sessionBus().baseService() + "\""));
    EXPECT_FALSE(frontmost->frontmostWindow());

    report(kwin.connection, "WindowActivated", {"konsole", "org.kde.konsole", "Shell", "4242"});
    window = frontmost->frontmostWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->appID, "konsole");
    EXPECT_EQ(window->title, std::optional<std::string>("Shell"));
    EXPECT_EQ(window->pid, std::optional<int>(4242));

    // Anyone else on the bus is ignored.
    QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stranger");
    ASSERT_TRUE(stranger.isConnected());
    report(stranger, "WindowActivated", {"evil", "evil", "Falle", "1"});
    report(stranger, "NoWindow", {});
    EXPECT_EQ(frontmost->frontmostWindow()->appID, "konsole");
    QDBusConnection::disconnectFromBus("stranger");

    // Without a resource class the desktop file names the program; no process id, no title.
    report(kwin.connection, "WindowActivated", {"", "org.kde.dolphin", "", "0"});
    window = frontmost->frontmostWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->appID, "org.kde.dolphin");
    EXPECT_FALSE(window->title);
    EXPECT_FALSE(window->pid);

    report(kwin.connection, "NoWindow", {});
    EXPECT_FALSE(frontmost->frontmostWindow());
    const int unloadsBefore = kwin.scripting.unloads;
    frontmost.reset();
    testing::spinEvents(100ms);
    EXPECT_EQ(kwin.scripting.unloads, unloadsBefore + 1) << "the script goes with its receiver";
  }
  {
    FakeKWin kwin;
    ASSERT_TRUE(kwin.ready);
    kwin.scripting.refuse = true;
    EXPECT_FALSE(KWinScriptFrontmost::load()) << "a refused script is no back end";
  }
  // Without KWin on the bus there is nothing to load into.
  EXPECT_FALSE(KWinScriptFrontmost::load());
}

}  // namespace
}  // namespace murvel
