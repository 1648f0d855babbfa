#include "platform/xdg/xdg_autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/atomic_file.h"
#include "base/uuid.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;

const std::string kApplicationID = "app.murvel.Murvel";

TEST(XdgAutostart, WritesReadsAndRemovesTheEntry) {
  fs::path folder = fs::temp_directory_path() / ("murvel-autostart-" + Uuid::random().str()) / "autostart";
  XdgAutostart entry(kApplicationID, folder, "/opt/Murvel App/bin/murvel");
  EXPECT_FALSE(entry.isEnabled());
  entry.setEnabled(true);
  EXPECT_TRUE(entry.isEnabled());
  auto text = readFile(folder / "app.murvel.Murvel.desktop");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=\"/opt/Murvel App/bin/murvel\"\n"), std::string::npos);
  // Switched off by the desktop's own settings.
  std::ofstream(folder / "app.murvel.Murvel.desktop", std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(entry.isEnabled());
  entry.setEnabled(true);
  EXPECT_TRUE(entry.isEnabled());
  entry.setEnabled(false);
  EXPECT_FALSE(fs::exists(folder / "app.murvel.Murvel.desktop"));
  fs::remove_all(folder.parent_path());
}

TEST(XdgAutostart, TheLoginSwitchWritesTheUsersEntryAndReadsItBack) {
  fs::path config = fs::temp_directory_path() / ("murvel-config-" + Uuid::random().str());
  const char* before = std::getenv("XDG_CONFIG_HOME");
  std::string saved = before ? before : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const fs::path entry = config / "autostart" / "app.murvel.Murvel.desktop";
  EXPECT_EQ(XdgAutostart::forCurrentUser(kApplicationID).entryPath(), entry);
  EXPECT_FALSE(XdgAutostart::forCurrentUser(kApplicationID).isEnabled());
  XdgAutostart::forCurrentUser(kApplicationID).setEnabled(true);
  // A new reader sees what the file says, as the next start of the application does.
  EXPECT_TRUE(XdgAutostart::forCurrentUser(kApplicationID).isEnabled());
  auto text = readFile(entry);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("[Desktop Entry]"), std::string::npos);
  EXPECT_NE(text->find("Exec="), std::string::npos);
  std::ofstream(entry, std::ios::app) << "X-GNOME-Autostart-enabled=false\n";
  EXPECT_FALSE(XdgAutostart::forCurrentUser(kApplicationID).isEnabled());
  XdgAutostart::forCurrentUser(kApplicationID).setEnabled(false);
  EXPECT_FALSE(fs::exists(entry));
  if (before)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(config);
}

}  // namespace
}  // namespace murvel
