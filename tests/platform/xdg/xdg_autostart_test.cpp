#include "platform/xdg/xdg_autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// What a desktop makes of the entry's Exec line: GLib's key-file reader undoes the string
// escapes, its shell parser the quoting; the launcher turns "%%" into "%". nullopt when the
// line does not parse.
std::optional<std::vector<std::string>> launchedCommand(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::vector<std::string>> out;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      out.emplace();
      for (gchar** a = argv; *a; ++a) {
        std::string arg = *a;
        for (std::size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) arg.erase(at, 1);
        out->push_back(arg);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return out;
}

TEST(XdgAutostart, TheExecutablePathIsQuotedSoThatTheDesktopRunsExactlyIt) {
  const fs::path folder = fs::temp_directory_path() / ("murvel-autostart-" + Uuid::random().str()) / "autostart";
  const fs::path entryFile = folder / "app.murvel.Murvel.desktop";
  const char* paths[] = {
      "/opt/Murvel App/bin/murvel",          "/opt/a\"b`c$d\\e/murvel",         "/opt/100%/murvel",
      "/tmp/x\nHidden=true\nExec=/tmp/evil", "/tmp/tab\there/carriage\rreturn", "/opt/\\n literally/murvel",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    XdgAutostart entry(kApplicationID, folder, path);
    entry.setEnabled(true);
    ASSERT_TRUE(entry.isEnabled());
    auto command = launchedCommand(entryFile);
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, std::vector<std::string>{path});
    // The entry keeps its four keys, one line each.
    auto text = readFile(entryFile);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 5);
    entry.setEnabled(false);
  }
  // Other control characters have no spelling in an entry: none is written.
  XdgAutostart bell(kApplicationID, folder, "/tmp/x\x07y");
  bell.setEnabled(true);
  EXPECT_FALSE(bell.isEnabled());
  EXPECT_FALSE(fs::exists(entryFile));
  fs::remove_all(folder.parent_path());
}

TEST(XdgAutostart, ALinkedAutostartFolderIsNeitherWrittenNorEmptiedThrough) {
  const fs::path base = fs::temp_directory_path() / ("murvel-autostart-" + Uuid::random().str());
  const fs::path outside = base / "elsewhere";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, base / "autostart");
  XdgAutostart entry(kApplicationID, base / "autostart", "/usr/bin/murvel");
  entry.setEnabled(true);
  EXPECT_TRUE(fs::is_empty(outside));
  std::ofstream(outside / "app.murvel.Murvel.desktop") << "[Desktop Entry]\nExec=/usr/bin/other\n";
  entry.setEnabled(false);
  EXPECT_TRUE(fs::exists(outside / "app.murvel.Murvel.desktop"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace murvel
