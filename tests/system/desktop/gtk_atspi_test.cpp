// The focused-field reader against a GTK program (mousepad from Debian), whose AT-SPI
// bridge serves a direct connection, while this process's GUI thread keeps handling events
// the way the application's does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/text_injector.h"
#include "platform/atspi/a11y_status.h"
#include "platform/atspi/focused_text.h"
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
using testing::waitUntil;

TEST(DesktopAtspiGtk, ReadingAGtkProgramNeverFreezesTheGuiThread) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  if (atspi::isAccessibilityEnabled() != std::optional<bool>(true)) GTEST_SKIP() << "accessibility is off";
  MURVEL_REQUIRE(testing::missingPrograms({{"mousepad", "mousepad"}}));
  testing::guiApp();

  const auto dir = std::filesystem::temp_directory_path() / ("murvel-gtk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "brief.txt";
  std::ofstream(file) << "Grüße aus Mousepad";
  ProgramProcess editor({"mousepad", "--disable-server", file.string()});
  ASSERT_TRUE(waitForActiveWindowOf(editor.pid(), 20s));
  TestWindowProcess other("Anderes Fenster");
  ASSERT_TRUE(other.waitForLine("READY", 10s));

  auto& reader = atspi::FocusedText::shared();
  // The reads run on a thread of their own while this thread handles events, so that a
  // deadlock between the two shows as a frozen event loop.
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::atomic<int> editorReads{0};
  std::thread reads([&] {
    while (!stop) {
      for (int pid : {editor.pid(), other.pid()}) {
        if (auto field = reader.focusedField(pid, 2s)) {
          if (field->pid == editor.pid() &&
              reader.value(field->ref, 20000, 2s).value_or("").find("Grüße aus Mousepad") != std::string::npos)
            ++editorReads;
          reader.release(field->ref);
        }
        reader.focusedFieldIsPassword(pid, 2s);
        reader.selectedText(pid, 2s);
      }
      ++rounds;
    }
  });
  // A frozen event loop never comes back from here: the watchdog ends the test.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(100ms);
    if (!finished) {
      std::fprintf(stderr, "the GUI thread froze while AT-SPI was read\n");
      std::_Exit(3);
    }
  });
  for (int turn = 0; turn < 6; ++turn) {
    // Dictating into the editor and then into another window: the focus moves between them,
    // and each paste asks AT-SPI whether the field is a password field.
    const bool intoEditor = turn % 2 == 0;
    EXPECT_TRUE(waitForActiveWindowOf(intoEditor ? editor.pid() : other.pid(), 10s));
    const std::string sentence = " Satz " + std::to_string(turn) + ".";
    EXPECT_EQ(TextInjector::forDesktop()->inject(sentence, true, false), InsertionOutcome::pasted);
    if (!intoEditor) {
      // The window reports its whole text.
      EXPECT_TRUE(other.waitForLine("TEXT:", 5s).value_or("").ends_with(sentence));
    }
    testing::spinEvents(1500ms);
  }
  stop = true;
  reads.join();
  finished = true;
  watchdog.join();
  EXPECT_GT(rounds.load(), 3);
  EXPECT_GT(editorReads.load(), 0) << "the editor's text was never read";
  // The editor got its three sentences.
  ASSERT_TRUE(waitForActiveWindowOf(editor.pid(), 10s));
  std::optional<std::string> text;
  EXPECT_TRUE(waitUntil(
      [&] {
        auto field = reader.focusedField(editor.pid(), 2s);
        if (!field) return false;
        text = reader.value(field->ref, 20000, 2s);
        reader.release(field->ref);
        return text && text->find("Satz 4.") != std::string::npos;
      },
      5s));
  ASSERT_TRUE(text);
  for (const char* s : {" Satz 0.", " Satz 2.", " Satz 4."}) EXPECT_NE(text->find(s), std::string::npos) << *text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace murvel
