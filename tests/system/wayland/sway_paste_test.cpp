// The wlroots back ends on headless sway with a native Wayland Qt window: the injector on
// data control and the virtual keyboard pastes into the window and puts the user's
// clipboard back, and the foreign-toplevel list names the window in front. Readers of the
// clipboard we serve that stop early or stall neither end this process nor hold it up.
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/engine/text_injector.h"
#include "platform/wayland/wlr_backends.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/sway_client.h"
#include "system/wayland/sway_session.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;

struct TrustedFocus : TextInjector::Focus {
  bool isTrusted() override { return true; }
  bool isFocusedElementSecureField() override { return false; }
};

// An injector whose restore runs on this thread's event loop.
TextInjector injectorOn(wayland::WlrClient& wlr, std::shared_ptr<TextInjector::PasteKeystroke> keystroke) {
  return TextInjector(std::make_shared<wayland::DataControlClipboard>(wlr), std::move(keystroke),
                      std::make_shared<TrustedFocus>(), [](std::chrono::milliseconds delay, std::function<void()> fn) {
                        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
                      });
}

// Waits until the test window reports `want` as its field's text; the last report otherwise.
std::optional<std::string> waitForFieldText(testing::TestWindowProcess& window, const std::string& want) {
  std::optional<std::string> text;
  testing::waitUntil(
      [&] {
        if (auto line = window.waitForLine("TEXT:", 50ms)) text = line;
        return text == want;
      },
      5s);
  return text;
}

TEST(SwayDesktop, PasteRestoreAndFrontmostWindowOnTheWlrootsBackends) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"wl-copy", "wl-clipboard"}, {"wl-paste", "wl-clipboard"}}));
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();

  using testing::SwayClient;
  SwayClient wlr(SwayClient::dataControl | SwayClient::virtualKeyboard | SwayClient::foreignToplevel);
  ASSERT_EQ(wlr.failure(), "");

  ASSERT_EQ(sway.run({"wl-copy", "vorher kopiert"}), 0);

  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Wayland-Ziel");
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));

  wayland::ForeignToplevelWindowInfo frontmost(*wlr);
  std::optional<desktop::FrontmostWindow> front;
  EXPECT_TRUE(testing::waitUntil(
      [&] {
        front = frontmost.frontmostWindow();
        return front && front->title == std::optional<std::string>("Wayland-Ziel");
      },
      5s));
  ASSERT_TRUE(front);
  EXPECT_EQ(front->appID, "murvel_test_window");
  EXPECT_FALSE(front->pid.has_value());

  TextInjector injector = injectorOn(*wlr, std::make_shared<wayland::VirtualKeyboardInserter>(*wlr));
  EXPECT_EQ(injector.inject("Hallo Wayland", true, true), InsertionOutcome::pasted);
  EXPECT_EQ(waitForFieldText(window, "Hallo Wayland"), std::optional<std::string>("Hallo Wayland"));

  // After the restore delay the clipboard holds the user's text again, served by us.
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  std::string pasted;
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0);
  EXPECT_EQ(pasted, "vorher kopiert");

  // A copy of the user's own within the restore delay stays; nothing is put back over it.
  EXPECT_EQ(injector.inject("Zweiter Text", true, true), InsertionOutcome::pasted);
  ASSERT_EQ(sway.run({"wl-copy", "selbst kopiert"}), 0);
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  pasted.clear();
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0);
  EXPECT_EQ(pasted, "selbst kopiert");
  // Without a restore the dictated text stays for the user to paste.
  EXPECT_EQ(injector.inject("Bleibt da", false, true), InsertionOutcome::copiedOnly);
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  pasted.clear();
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0);
  EXPECT_EQ(pasted, "Bleibt da");
}

// The keystroke went out; where it lands is not what these tests look at.
struct PostedKeystroke : TextInjector::PasteKeystroke {
  bool post(desktop::PasteChord) override { return true; }
};

TEST(SwayDesktop, AClipboardWhoseOwnerNeverAnswersIsNotPutBackAsAnEmptyOne) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"wl-paste", "wl-clipboard"}}));
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();
  // An owner that took the clipboard and then never answers (its connection is never read).
  using testing::SwayClient;
  SwayClient owner(SwayClient::dataControl, SwayClient::Events::neverRead);
  ASSERT_EQ(owner.failure(), "");
  ASSERT_TRUE(owner->setClipboard({{"text/plain;charset=utf-8", "nie geliefert"}}));

  SwayClient wlr(SwayClient::dataControl);
  ASSERT_EQ(wlr.failure(), "");
  TextInjector injector = injectorOn(*wlr, std::make_shared<PostedKeystroke>());
  EXPECT_EQ(injector.inject("Diktat bleibt", true, true), InsertionOutcome::pasted);
  testing::spinEvents(TextInjector::kRestoreDelay + 300ms);
  std::string pasted;
  EXPECT_EQ(sway.run({"wl-paste", "--no-newline"}, &pasted), 0) << "the clipboard was wiped";
  EXPECT_EQ(pasted, "Diktat bleibt");
}

// As in a process that never chose otherwise: a write into a pipe without a reader would
// end it with SIGPIPE.
struct DefaultSigpipe {
  DefaultSigpipe() {
    ::sigaction(SIGPIPE, nullptr, &before);
    ::signal(SIGPIPE, SIG_DFL);
  }
  ~DefaultSigpipe() { ::sigaction(SIGPIPE, &before, nullptr); }
  struct sigaction before {};
};

TEST(SwayDesktop, ReadersThatStopEarlyOrStallNeitherEndNorFreezeTheClipboardOwner) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"wl-paste", "wl-clipboard"}}));
  DefaultSigpipe sigpipe;
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();
  testing::SwayClient wlr(testing::SwayClient::dataControl);
  ASSERT_EQ(wlr.failure(), "");

  // A MiB on the clipboard, as a restored image would be.
  const std::string item(1 << 20, 'x');
  ASSERT_TRUE(wlr->setClipboard({{"text/plain;charset=utf-8", item}, {"text/plain", item}}));
  const std::string whole = std::to_string(item.size());
  std::string out;

  // A reader that stops after ten bytes.
  EXPECT_EQ(sway.run({"sh", "-c", "wl-paste -n | head -c 10"}, &out), 0);
  EXPECT_EQ(out, std::string(10, 'x'));
  EXPECT_TRUE(testing::waitUntil([&] { return wlr->clipboardTransfers() == 0; }, 20s));

  // A reader that stalls until it is let go (or 20 s pass): meanwhile another reader gets
  // the whole item, so the loop kept serving.
  const std::filesystem::path dir = std::filesystem::path(sway.runtimeDir()) / "readers";
  std::filesystem::create_directories(dir);
  const std::string release = (dir / "release").string(), stalled = (dir / "stalled").string();
  ASSERT_EQ(sway.run({"sh", "-c",
                      "(wl-paste -n | (i=0; while [ ! -e " + release +
                          " ] && [ $i -lt 400 ]; do sleep 0.05; "
                          "i=$((i+1)); done; wc -c > " +
                          stalled + ".part; mv " + stalled + ".part " + stalled + ")) >/dev/null 2>&1 &"}),
            0);
  EXPECT_TRUE(testing::waitUntil([&] { return wlr->clipboardTransfers() == 1; }, 20s)) << "the stalled read began";
  out.clear();
  EXPECT_EQ(sway.run({"sh", "-c", "wl-paste -n | wc -c"}, &out), 0);
  EXPECT_EQ(out, whole + "\n");
  EXPECT_FALSE(std::filesystem::exists(stalled)) << "the stalled reader was still held";
  // Its deadline drops it; let go afterwards, it finds the end before the item's.
  EXPECT_TRUE(testing::waitUntil([&] { return wlr->clipboardTransfers() == 0; }, 20s));
  std::ofstream(release).put('1');
  EXPECT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(stalled); }, 30s));
  std::string count;
  std::getline(std::ifstream(stalled), count);
  EXPECT_LT(std::stoul(count.empty() ? "0" : count), item.size());

  // Still the owner, and still serving.
  out.clear();
  EXPECT_EQ(sway.run({"wl-paste", "-n"}, &out), 0);
  EXPECT_EQ(out.size(), item.size());
}

TEST(SwayDesktop, AVirtualKeyboardThatCameFirstLeavesThePasteWorking) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"wtype", "wtype"}}));
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();
  // wtype types "a" and then keeps its keyboard, whose keymap has "a" and "b" only, on the
  // seat for a minute.
  sway.startClient({"wtype", "a", "-s", "60000", "b"});
  testing::spinEvents(1500ms);

  // The seat's keymap has no V: ours brings its own.
  using testing::SwayClient;
  SwayClient wlr(SwayClient::dataControl | SwayClient::virtualKeyboard);
  ASSERT_EQ(wlr.failure(), "");

  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  testing::TestWindowProcess window("Wayland-Ziel neben wtype");
  ::unsetenv("QT_QPA_PLATFORM");
  ASSERT_TRUE(window.waitForLine("READY", 15s));
  testing::spinEvents(500ms);

  TextInjector injector = injectorOn(*wlr, std::make_shared<wayland::VirtualKeyboardInserter>(*wlr));
  EXPECT_EQ(injector.inject("Trotz wtype eingefügt", true, false), InsertionOutcome::pasted);
  EXPECT_EQ(waitForFieldText(window, "Trotz wtype eingefügt"), std::optional<std::string>("Trotz wtype eingefügt"));
}

}  // namespace
}  // namespace murvel
