// The GNOME custom shortcut against GSettings' memory back end and a schema with the keys
// GNOME's media-keys plugin defines (names and types as GNOME publishes them).
#include "platform/gnome/custom_shortcut.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "system/required_programs.h"

namespace murvel::gnome {
namespace {

namespace fs = std::filesystem;

constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string kSlot = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom";

// Only our schemas, in memory: set before the first GSettings call of the process.
void useTestSchemas(const fs::path& dir, bool withSchema) {
  fs::create_directories(dir / "schemas");
  if (withSchema) {
    std::ofstream(dir / "schemas" / "media-keys.gschema.xml")
        << "<schemalist>\n"
           "<schema id=\"org.gnome.settings-daemon.plugins.media-keys\" "
           "path=\"/org/gnome/settings-daemon/plugins/media-keys/\">\n"
           "<key name=\"custom-keybindings\" type=\"as\"><default>[]</default></key>\n"
           "</schema>\n"
           "<schema id=\"org.gnome.settings-daemon.plugins.media-keys.custom-keybinding\">\n"
           "<key name=\"name\" type=\"s\"><default>''</default></key>\n"
           "<key name=\"command\" type=\"s\"><default>''</default></key>\n"
           "<key name=\"binding\" type=\"s\"><default>''</default></key>\n"
           "</schema>\n"
           "</schemalist>\n";
    const std::string compile = "glib-compile-schemas " + (dir / "schemas").string();
    ASSERT_EQ(std::system(compile.c_str()), 0);
  }
  ::setenv("GSETTINGS_SCHEMA_DIR", (dir / "schemas").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "none").c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
}

struct Slot {
  std::string name, command, binding;
  bool operator==(const Slot&) const = default;
};

Slot slot(int n) {
  GSettings* s = g_settings_new_with_path(kEntry, (kSlot + std::to_string(n) + "/").c_str());
  auto get = [&](const char* key) {
    gchar* v = g_settings_get_string(s, key);
    std::string out = v;
    g_free(v);
    return out;
  };
  Slot out{get("name"), get("command"), get("binding")};
  g_object_unref(s);
  return out;
}

void writeSlot(int n, const Slot& v) {
  GSettings* s = g_settings_new_with_path(kEntry, (kSlot + std::to_string(n) + "/").c_str());
  g_settings_set_string(s, "name", v.name.c_str());
  g_settings_set_string(s, "command", v.command.c_str());
  g_settings_set_string(s, "binding", v.binding.c_str());
  g_object_unref(s);
}

std::vector<std::string> listed() {
  GSettings* s = g_settings_new(kList);
  gchar** v = g_settings_get_strv(s, "custom-keybindings");
  std::vector<std::string> out;
  for (gchar** p = v; *p; ++p) out.emplace_back(*p);
  g_strfreev(v);
  g_object_unref(s);
  return out;
}

void setListed(const std::vector<int>& slots) {
  std::vector<std::string> paths;
  for (int n : slots) paths.push_back(kSlot + std::to_string(n) + "/");
  std::vector<const gchar*> strv;
  for (const auto& p : paths) strv.push_back(p.c_str());
  strv.push_back(nullptr);
  GSettings* s = g_settings_new(kList);
  g_settings_set_strv(s, "custom-keybindings", strv.data());
  g_object_unref(s);
}

class CustomShortcutTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!::murvel::testing::programInstalled("glib-compile-schemas")) return;
    dir_ = fs::temp_directory_path() / ("murvel-gsettings-" + std::to_string(::getpid()));
    useTestSchemas(dir_, true);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    MURVEL_REQUIRE(::murvel::testing::missingPrograms({{"glib-compile-schemas", "libglib2.0-bin"}}));
    // Each case starts from an empty list and empty slots.
    setListed({});
    for (int n = 0; n < 4; ++n) writeSlot(n, {});
  }
  static inline fs::path dir_;
  const CustomShortcut ours{"Murvel: Diktat", "'/usr/bin/murvel' --start-dictation", "<Control><Alt>space"};
  const Slot oursSlot{"Murvel: Diktat", "'/usr/bin/murvel' --start-dictation", "<Control><Alt>space"};
};

TEST_F(CustomShortcutTest, GoesIntoTheFirstFreeSlotAndLeavesTheUsersAlone) {
  struct Case {
    const char* name;
    std::vector<int> listedBefore;
    std::vector<std::pair<int, Slot>> slotsBefore;
    ShortcutStatus status;
    std::vector<int> listedAfter;
    int oursAt;  // -1: nowhere
  };
  const Slot users{"Terminal", "gnome-terminal", "<Super>t"};
  const Slot usersSameKeys{"Andere", "andere-app", "<Control><Alt>space"};
  const Case cases[] = {
      {"empty list", {}, {}, ShortcutStatus::created, {0}, 0},
      {"the user's entry in slot 0", {0}, {{0, users}}, ShortcutStatus::created, {0, 1}, 1},
      {"an unlisted slot still holds something", {}, {{0, users}}, ShortcutStatus::created, {1}, 1},
      {"the user's entries in slots 0 and 2", {0, 2}, {{0, users}, {2, users}}, ShortcutStatus::created, {0, 2, 1}, 1},
      {"ours exists already", {0, 1}, {{0, users}, {1, {"alt", ours.command, "<Super>d"}}}, ShortcutStatus::alreadyThere,
       {0, 1}, -1},
      {"the keys are the user's", {0}, {{0, usersSameKeys}}, ShortcutStatus::keysTaken, {0}, -1},
  };
  for (const auto& c : cases) {
    SetUp();
    setListed(c.listedBefore);
    for (const auto& [n, v] : c.slotsBefore) writeSlot(n, v);
    EXPECT_EQ(addCustomShortcut(ours), c.status) << c.name;
    std::vector<std::string> expected;
    for (int n : c.listedAfter) expected.push_back(kSlot + std::to_string(n) + "/");
    EXPECT_EQ(listed(), expected) << c.name;
    for (const auto& [n, v] : c.slotsBefore) {
      EXPECT_EQ(slot(n), v) << c.name << ": slot " << n << " unchanged";
    }
    if (c.oursAt >= 0) {
      EXPECT_EQ(slot(c.oursAt), oursSlot) << c.name;
    }
  }
}

TEST_F(CustomShortcutTest, FindsOursOnlyAfterItWasCreated) {
  EXPECT_EQ(findCustomShortcut(ours.command), ShortcutStatus::absent);
  ASSERT_EQ(addCustomShortcut(ours), ShortcutStatus::created);
  EXPECT_EQ(findCustomShortcut(ours.command), ShortcutStatus::alreadyThere);
  EXPECT_EQ(addCustomShortcut(ours), ShortcutStatus::alreadyThere) << "never a second entry";
  EXPECT_EQ(listed().size(), 1u);
}

TEST(CustomShortcut, WithoutGnomesSchemaNothingIsWritten) {
  // In a fresh process of its own: the schemas a process sees are fixed at its first use.
  if (const char* dir = std::getenv("MURVEL_NO_SCHEMA_DIR")) {
    useTestSchemas(dir, false);
    EXPECT_EQ(addCustomShortcut({"n", "c", "b"}), ShortcutStatus::noSchema);
    EXPECT_EQ(findCustomShortcut("c"), ShortcutStatus::noSchema);
    return;
  }
  const fs::path dir = fs::temp_directory_path() / ("murvel-gsettings-none-" + std::to_string(::getpid()));
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("MURVEL_NO_SCHEMA_DIR", dir.c_str(), 1);
    ::execl("/proc/self/exe", "platform_tests", "--gtest_filter=CustomShortcut.WithoutGnomesSchemaNothingIsWritten",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(CustomShortcut, CommandGivesTheExecutableBackToGnomesParser) {
  for (const std::string exe : {"/usr/bin/murvel", "/home/anna/Meine Programme/murvel", "/opt/it's/murvel",
                                "/tmp/$(rm -rf ~)/murvel", "/tmp/a\"b`c`\\d/murvel"}) {
    const std::string command = shortcutCommand(exe, "--start-dictation");
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) << command;
    std::vector<std::string> args;
    for (gchar** a = argv; *a; ++a) args.emplace_back(*a);
    g_strfreev(argv);
    EXPECT_EQ(args, (std::vector<std::string>{exe, "--start-dictation"})) << command;
  }
}

}  // namespace
}  // namespace murvel::gnome
