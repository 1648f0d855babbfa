#include "platform/gnome/custom_shortcut.h"

#include <gio/gio.h>

#include <set>
#include <vector>

#include "base/text.h"

namespace murvel::gnome {

namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kPathPrefix = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom";

bool schemasInstalled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  for (const char* id : {kListSchema, kEntrySchema}) {
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    const bool ok = std::string(id) == kEntrySchema || g_settings_schema_has_key(schema, "custom-keybindings");
    g_settings_schema_unref(schema);
    if (!ok) return false;
  }
  return true;
}

struct Entry {
  std::string path, name, command, binding;
};

std::string stringOf(GSettings* s, const char* key) {
  gchar* v = g_settings_get_string(s, key);
  std::string out = v ? v : "";
  g_free(v);
  return out;
}

Entry entryAt(const std::string& path) {
  GSettings* s = g_settings_new_with_path(kEntrySchema, path.c_str());
  Entry e{path, stringOf(s, "name"), stringOf(s, "command"), stringOf(s, "binding")};
  g_object_unref(s);
  return e;
}

std::vector<std::string> listedPaths(GSettings* list) {
  std::vector<std::string> paths;
  gchar** v = g_settings_get_strv(list, "custom-keybindings");
  for (gchar** p = v; p && *p; ++p) paths.emplace_back(*p);
  g_strfreev(v);
  return paths;
}

ShortcutStatus match(const std::vector<std::string>& paths, const CustomShortcut& wanted, bool keysToo) {
  for (const auto& path : paths) {
    const Entry e = entryAt(path);
    if (e.command == wanted.command) return ShortcutStatus::alreadyThere;
    if (keysToo && !wanted.binding.empty() && e.binding == wanted.binding) return ShortcutStatus::keysTaken;
  }
  return ShortcutStatus::created;
}

}  // namespace

std::string shortcutCommand(const std::string& executable, const std::string& switches) {
  std::string out = text::shellQuoted(executable);
  if (!switches.empty()) out += " " + switches;
  return out;
}

ShortcutStatus findCustomShortcut(const std::string& command) {
  if (!schemasInstalled()) return ShortcutStatus::noSchema;
  GSettings* list = g_settings_new(kListSchema);
  const auto paths = listedPaths(list);
  g_object_unref(list);
  CustomShortcut wanted{{}, command, {}};
  return match(paths, wanted, false) == ShortcutStatus::alreadyThere ? ShortcutStatus::alreadyThere
                                                                      : ShortcutStatus::absent;
}

ShortcutStatus addCustomShortcut(const CustomShortcut& shortcut) {
  if (!schemasInstalled()) return ShortcutStatus::noSchema;
  GSettings* list = g_settings_new(kListSchema);
  std::vector<std::string> paths = listedPaths(list);
  if (const ShortcutStatus found = match(paths, shortcut, true); found != ShortcutStatus::created) {
    g_object_unref(list);
    return found;
  }
  // The first slot that is neither listed nor holds anything (a slot left from an entry
  // that is no longer listed may still be someone's).
  const std::set<std::string> listed(paths.begin(), paths.end());
  std::string path;
  for (int n = 0; n < 1000 && path.empty(); ++n) {
    const std::string candidate = kPathPrefix + std::to_string(n) + "/";
    if (listed.count(candidate)) continue;
    const Entry e = entryAt(candidate);
    if (e.name.empty() && e.command.empty() && e.binding.empty()) path = candidate;
  }
  if (path.empty()) {
    g_object_unref(list);
    return ShortcutStatus::failed;
  }
  GSettings* entry = g_settings_new_with_path(kEntrySchema, path.c_str());
  bool ok = g_settings_set_string(entry, "name", shortcut.name.c_str()) &&
            g_settings_set_string(entry, "command", shortcut.command.c_str()) &&
            g_settings_set_string(entry, "binding", shortcut.binding.c_str());
  g_object_unref(entry);
  if (ok) {
    paths.push_back(path);
    std::vector<const gchar*> strv;
    for (const auto& p : paths) strv.push_back(p.c_str());
    strv.push_back(nullptr);
    ok = g_settings_set_strv(list, "custom-keybindings", strv.data());
  }
  g_object_unref(list);
  g_settings_sync();
  return ok ? ShortcutStatus::created : ShortcutStatus::failed;
}

}  // namespace murvel::gnome
