// The AT-SPI back ends of GNOME's Wayland session, on the accessibility bus of
// scripts/test-env: the text written at the caret of the focused field, never into a
// password field, and the frontmost application named from the field's program.
#include <gtest/gtest.h>

#include "platform/atspi/a11y_status.h"
#include "platform/atspi/atspi_backends.h"
#include "platform/x11/session.h"
#include "test_window_process.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::TestWindowProcess;
using testing::waitUntil;

class AtspiBackends : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
    if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  }
};

TEST_F(AtspiBackends, InsertsAtTheCaretOfTheFocusedFieldOnly) {
  TestWindowProcess window("Murvel AT-SPI-Ziel");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  window.send("set Hallo");
  ASSERT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("Hallo"));

  atspi::AtspiTextInserter inserter;
  EXPECT_TRUE(inserter.insertsText());
  EXPECT_FALSE(inserter.post(desktop::PasteChord::ctrlV)) << "no keystroke to post";
  // The window's accessibles appear a moment after it maps.
  ASSERT_TRUE(waitUntil([&] { return inserter.insert(" Grüße"); }, 10s));
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("Hallo Grüße"));

  window.send("focus password");
  ASSERT_TRUE(window.waitForLine("OK", 5s));
  testing::spinEvents(300ms);
  EXPECT_FALSE(inserter.insert("nie"));
  EXPECT_FALSE(window.waitForLine("TEXT:", 500ms).has_value());
}

TEST_F(AtspiBackends, FrontmostApplicationIsTheFocusedFieldsProgram) {
  TestWindowProcess window("Grüße – AT-SPI-Fenster");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  atspi::AtspiFrontmostWindow frontmost;
  std::optional<desktop::FrontmostWindow> found;
  ASSERT_TRUE(waitUntil(
      [&] {
        found = frontmost.frontmostWindow();
        return found && found->pid == window.pid();
      },
      10s));
  EXPECT_EQ(found->appID, "murvel_test_window");
  EXPECT_EQ(found->title, std::optional<std::string>("Grüße – AT-SPI-Fenster"));
}

}  // namespace
}  // namespace murvel
