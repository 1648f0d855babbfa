// Pasting into a terminal: xterm takes no Ctrl+V (bash's line editor would quote the next
// key), so the text goes into PRIMARY as well and Shift+Insert pastes it; the shell reads
// the line as typed and the next Return ends it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/engine/text_injector.h"
#include "platform/x11/session.h"
#include "program_process.h"
#include "system/required_programs.h"
#include "test_window_process.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramProcess;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TerminalPaste, XtermGetsTheTextAndItsShellReadsOn) {
  if (auto why = x11::unavailableReason()) GTEST_SKIP() << *why << " (run in scripts/test-env)";
  MURVEL_REQUIRE(testing::missingPrograms({{"xterm", "xterm"}}));
  testing::guiApp();
  const fs::path folder = fs::temp_directory_path() / ("murvel-xterm-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path ready = folder / "ready", line = folder / "line";
  // bash's own line editor (read -e), where Ctrl+V is quoted insert; the line it reads
  // ends up in a file.
  const std::string script = "printf x > '" + ready.string() + "'; IFS= read -e -r line; printf '%s' \"$line\" > '" +
                             line.string() + ".part' && mv '" + line.string() + ".part' '" + line.string() + "'";
  ProgramProcess xterm({"xterm", "-u8", "-T", "Murvel Terminal", "-e", "env", "LC_ALL=C.UTF-8", "bash", "--norc",
                        "--noprofile", "-c", script});
  ASSERT_TRUE(testing::waitForActiveWindowOf(xterm.pid(), 10s));
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(ready); }, 10s)) << "bash did not start in xterm";

  EXPECT_EQ(TextInjector::forDesktop()->inject("Grüße aus dem Terminal", true, false), InsertionOutcome::pasted);
  // xterm fetches PRIMARY from us, so the event loop runs meanwhile.
  testing::spinEvents(1s);
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  ASSERT_TRUE(testing::waitUntil([&] { return fs::exists(line); }, 10s))
      << "Return did not end the line: the shell's editor is left in another state";
  EXPECT_EQ(contentOf(line), "Grüße aus dem Terminal");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace murvel
