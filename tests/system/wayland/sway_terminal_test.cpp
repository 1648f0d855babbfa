// Pasting into foot on sway: foot pastes with Ctrl+Shift+V (a Ctrl+V would reach bash's
// line editor as quoted insert), known by its app id from the foreign-toplevel list; the
// shell reads the pasted line and the next Return ends it.
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/engine/text_injector.h"
#include "platform/wayland/wlr_backends.h"
#include "system/desktop/test_window_process.h"
#include "system/gui_application.h"
#include "system/wayland/sway_client.h"
#include "system/wayland/sway_session.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Trusted, no password field, the application in front from the foreign-toplevel list.
struct ToplevelFocus : TextInjector::Focus {
  explicit ToplevelFocus(wayland::WlrClient& wlr) : frontmost(wlr) {}
  bool isTrusted() override { return true; }
  bool isFocusedElementSecureField() override { return false; }
  std::string frontmostAppID() override {
    auto w = frontmost.frontmostWindow();
    return w ? w->appID : std::string();
  }
  wayland::ForeignToplevelWindowInfo frontmost;
};

std::string contentOf(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SwayTerminal, FootGetsTheTextAndItsShellReadsOn) {
  MURVEL_REQUIRE(testing::SwaySession::missingPrograms({{"foot", "foot"}, {"wtype", "wtype"}}));
  testing::SwaySession sway("");
  ASSERT_TRUE(sway.running()) << "headless sway did not start";
  systemtest::guiApplication();
  sway.useFromThisProcess();

  using testing::SwayClient;
  SwayClient wlr(SwayClient::dataControl | SwayClient::virtualKeyboard | SwayClient::foreignToplevel);
  ASSERT_EQ(wlr.failure(), "");

  // The compositor's user writes here.
  const fs::path folder = fs::temp_directory_path() / ("murvel-foot-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  const fs::path ready = folder / "ready", line = folder / "line";
  const std::string script = "printf x > '" + ready.string() + "'; IFS= read -e -r line; printf '%s' \"$line\" > '" +
                             line.string() + ".part' && mv '" + line.string() + ".part' '" + line.string() + "'";
  sway.startClient({"env", "LC_ALL=C.UTF-8", "foot", "bash", "--norc", "--noprofile", "-c", script});
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(ready); }, 20s)) << "bash did not start in foot";
  auto focus = std::make_shared<ToplevelFocus>(*wlr);
  ASSERT_TRUE(testing::waitUntil([&] { return focus->frontmostAppID() == "foot"; }, 10s))
      << "in front: " << focus->frontmostAppID();
  testing::spinEvents(500ms);

  TextInjector injector(std::make_shared<wayland::DataControlClipboard>(*wlr),
                        std::make_shared<wayland::VirtualKeyboardInserter>(*wlr), focus,
                        [](std::chrono::milliseconds delay, std::function<void()> fn) {
                          QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
                        });
  EXPECT_EQ(injector.inject("Grüße aus foot", true, false), InsertionOutcome::pasted);
  // foot fetches the clipboard from us meanwhile.
  testing::spinEvents(1s);
  ASSERT_EQ(sway.run({"wtype", "-k", "Return"}), 0);
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(line); }, 10s))
      << "Return did not end the line: the shell's editor is left in another state";
  EXPECT_EQ(contentOf(line), "Grüße aus foot");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace murvel
