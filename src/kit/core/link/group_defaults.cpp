#include "kit/core/link/group_defaults.h"

#include "base/atomic_file.h"
#include "base/file_lock.h"
#include "base/set_aside.h"
#include "base/json.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"

namespace quorvin {

namespace fs = std::filesystem;

std::optional<GroupDefaults> GroupDefaults::shared() {
  auto container = AppConfig::appGroupContainer();
  if (!container) return std::nullopt;
  return GroupDefaults(*container / "Preferences" / (AppConfig::appGroupID() + ".json"));
}

bool GroupDefaults::setAside() const {
  // "<file>.unreadable", else "<file>.unreadable-2" and on: an earlier copy is never replaced.
  auto outcome = murvel::setAside(
      file_,
      [&](int attempt) {
        fs::path aside = file_;
        aside += attempt == 0 ? std::string(".unreadable") : ".unreadable-" + std::to_string(attempt + 1);
        return aside;
      },
      100);
  return outcome.kind != murvel::SetAsideOutcome::Kind::failed;
}

std::optional<GroupDefaults::Json> GroupDefaults::readAll() const {
  try {
    auto text = murvel::readFile(file_, 16u * 1024u * 1024u);
    if (!text) return Json::object();
    Json j = murvel::json::parse(*text);
    if (!j.is_object()) return std::nullopt;
    return j;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<GroupDefaults::Json> GroupDefaults::value(const std::string& key) const {
  auto all = readAll();
  if (!all) return std::nullopt;
  auto it = all->find(key);
  if (it == all->end() || it->is_null()) return std::nullopt;
  return *it;
}

std::optional<std::string> GroupDefaults::string(const std::string& key) const {
  auto v = value(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> GroupDefaults::boolean(const std::string& key) const {
  auto v = value(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<murvel::TimePoint> GroupDefaults::date(const std::string& key) const {
  auto v = value(key);
  if (!v || !v->is_number()) return std::nullopt;
  return murvel::fromSecondsSince1970(v->get<double>());
}

void GroupDefaults::update(const std::string& key, const std::function<bool(std::optional<Json>&)>& change) const {
  try {
    AppConfig::ensureFolder(file_.parent_path());
  } catch (const murvel::FileError&) {
    // The write below fails and drops the change.
  }
  fs::path lockFile = file_;
  lockFile += ".lock";
  // Without a lock file (a read-only folder) the change goes ahead unlocked, as before.
  std::optional<murvel::FileLock> lock;
  try {
    lock.emplace(lockFile, murvel::FileLock::Mode::exclusive);
  } catch (const murvel::FileError&) {
  }
  auto all = readAll();
  if (!all) {
    // A file that cannot be read is set aside, never overwritten; when it cannot be set
    // aside, the change is dropped.
    if (!setAside()) {
      Diagnostics::note("Tastatur-Einstellungen: unlesbare Datei nicht beiseitegelegt, nichts geschrieben");
      return;
    }
    Diagnostics::note("Tastatur-Einstellungen: unlesbare Datei beiseitegelegt");
    all = Json::object();
  }
  std::optional<Json> current;
  if (auto it = all->find(key); it != all->end() && !it->is_null()) current = *it;
  if (!change(current)) return;
  if (current) (*all)[key] = *current;
  else all->erase(key);
  try {
    if (!murvel::json::allFinite(*all)) return;
    murvel::writeFileAtomically(file_, all->dump(), 0600);
  } catch (const std::exception&) {
    // Dropped: the file keeps its old values.
  }
}

void GroupDefaults::set(const std::string& key, Json v) const {
  update(key, [&](std::optional<Json>& value) {
    value = std::move(v);
    return true;
  });
}

void GroupDefaults::setDate(const std::string& key, murvel::TimePoint at) const {
  set(key, murvel::secondsSince1970(at));
}

void GroupDefaults::remove(const std::string& key) const {
  update(key, [](std::optional<Json>& value) {
    value.reset();
    return true;
  });
}

}  // namespace quorvin
