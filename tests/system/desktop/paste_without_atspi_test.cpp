// Pasting needs XTest, not AT-SPI: into programs that serve no AT-SPI (a Tk window) and
// with the session's accessibility switch off.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/engine/desktop_trust.h"
#include "app/engine/text_injector.h"
#include "platform/atspi/a11y_status.h"
#include "platform/x11/session.h"
#include "program_process.h"
#include "system/required_programs.h"
#include "test_window_process.h"

namespace murvel {
namespace {

using namespace std::chrono_literals;
using testing::ProgramProcess;
using testing::TestWindowProcess;
using testing::waitForActiveWindowOf;

// A Tk entry, titled by its argument, that prints its content after each change.
constexpr const char* kTkEntry = R"(
wm title . [lindex $argv 0]
entry .e -textvariable value -width 40
pack .e
focus -force .e
trace add variable value write {apply {{args} { puts "TEXT:$::value"; flush stdout }}}
bind .e <FocusIn> { puts FOCUS; flush stdout }
puts READY
flush stdout
)";

// The switch is put back whatever the test does.
struct AccessibilitySwitch {
  std::optional<bool> before = atspi::isAccessibilityEnabled();
  ~AccessibilitySwitch() {
    if (before) atspi::setAccessibilityEnabled(*before);
    refreshDesktopTrust();
  }
};

TEST(DesktopPasteWithoutAtspi, PastesIntoATkWindow) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  MURVEL_REQUIRE(testing::missingPrograms({{"wish", "tk"}}));
  testing::guiApp();
  AccessibilitySwitch restore;
  const auto script = std::filesystem::temp_directory_path() / ("murvel-tk-" + std::to_string(::getpid()) + ".tcl");
  std::ofstream(script) << kTkEntry;
  // With the switch on and off: Tk serves no AT-SPI either way.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "accessibility on" : "accessibility off");
    atspi::setAccessibilityEnabled(on);
    refreshDesktopTrust();
    // A title of its own: the previous window may not be gone yet.
    const std::string title = on ? "Tk Eingabe an" : "Tk Eingabe aus";
    ProgramProcess tk({"wish", script.string(), title});
    ASSERT_TRUE(tk.waitForLine("READY", 10s));
    ASSERT_TRUE(testing::waitForActiveWindowTitled(title, 10s));
    ASSERT_TRUE(tk.waitForLine("FOCUS", 10s)) << "the entry has the keyboard focus";
    EXPECT_EQ(TextInjector::forDesktop()->inject("Grüße aus Tk", true, false), InsertionOutcome::pasted);
    EXPECT_EQ(tk.waitForLine("TEXT:Grüße aus Tk", 5s), std::optional<std::string>(""));
  }
  std::filesystem::remove(script);
}

TEST(DesktopPasteWithoutAtspi, PastesWithTheSwitchOffButReadsNothing) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  testing::guiApp();
  AccessibilitySwitch restore;
  ASSERT_TRUE(atspi::setAccessibilityEnabled(false));
  refreshDesktopTrust();
  EXPECT_FALSE(isDesktopTrusted()) << "fields are not read";
  TestWindowProcess window("Ohne AT-SPI");
  ASSERT_TRUE(window.waitForLine("READY", 10s));
  ASSERT_TRUE(waitForActiveWindowOf(window.pid(), 10s));
  EXPECT_EQ(TextInjector::forDesktop()->inject("Hallo ohne Bedienungshilfen", true, false), InsertionOutcome::pasted);
  EXPECT_EQ(window.waitForLine("TEXT:", 5s), std::optional<std::string>("Hallo ohne Bedienungshilfen"));
}

}  // namespace
}  // namespace murvel
