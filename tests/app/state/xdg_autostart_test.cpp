/*
 * Takes one autostart entry through its whole life on the real file system: absent, written,
 * hidden by an appended line, written again and deleted. The steps share one file, so each
 * expectation builds on the calls before it.
 */
#include "app/state/xdg_autostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/atomic_file.h"
#include "base/uuid.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

TEST(XdgAutostart, WritesReadsAndRemovesTheEntry) {
  // The random part keeps runs apart, and the folder does not exist yet, so enabling has to create
  // it.
  fs::path folder = fs::temp_directory_path() / ("murvel-autostart-" + Uuid::random().str()) / "autostart";
  XdgAutostart entry(folder, "/opt/Murvel App/bin/murvel");
  EXPECT_FALSE(entry.isEnabled());
  entry.setEnabled(true);
  EXPECT_TRUE(entry.isEnabled());
  auto text = readFile(folder / "murvel.desktop");
  ASSERT_TRUE(text);
  // The quotes keep a path with a space together as one argument.
  EXPECT_NE(text->find("Exec=\"/opt/Murvel App/bin/murvel\"\n"), std::string::npos);
  // Switched off by the desktop's own settings.
  std::ofstream(folder / "murvel.desktop", std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(entry.isEnabled());
  entry.setEnabled(true);
  EXPECT_TRUE(entry.isEnabled());
  entry.setEnabled(false);
  EXPECT_FALSE(fs::exists(folder / "murvel.desktop"));
  fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace murvel
