#include "kit/core/foundation/app_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/xdg.h"
#include "kit/core/foundation/kit_resources.h"

namespace quorvin {

namespace json = murvel::json;

namespace {

struct Identity {
  std::string bundleID;
  std::string keyboardLogSubsystem;
  std::string controlKind;
  std::string appGroupID;
  std::string hubBaseURL;
  std::string parakeetRepo;
  std::string parakeetRevision;
  std::map<std::string, PinnedFile> parakeetFiles;
  std::map<AppConfig::LegalKey, std::string> legalValues;
};

// The compiled-in file is checked by the tests; a broken one is a build fault.
Identity loadIdentity() {
  auto text = kitResource("config.json");
  if (!text) throw std::logic_error("kit configuration missing");
  json::Json doc = json::parse(*text);
  Identity id;
  id.bundleID = json::requiredField<std::string>(doc, "bundleID");
  id.keyboardLogSubsystem = id.bundleID + ".keyboard";
  id.controlKind = id.bundleID + ".control";
  id.appGroupID = "group." + id.bundleID;
  id.hubBaseURL = json::requiredField<std::string>(doc, "hubBaseURL");
  id.parakeetRepo = json::requiredField<std::string>(doc, "parakeetRepo");
  id.parakeetRevision = json::requiredField<std::string>(doc, "parakeetRevision");
  const json::Json& files = json::asObject(json::requiredValue(doc, "parakeetFiles"), "parakeetFiles");
  for (auto it = files.begin(); it != files.end(); ++it) {
    PinnedFile pin;
    const std::int64_t size = json::requiredField<std::int64_t>(it.value(), "size");
    if (size <= 0) throw std::logic_error("kit configuration: bad size of " + it.key());
    pin.size = static_cast<std::uint64_t>(size);
    pin.sha256 = json::requiredField<std::string>(it.value(), "sha256");
    id.parakeetFiles[it.key()] = pin;
  }
  const json::Json& legal = json::asObject(json::requiredValue(doc, "legalValues"), "legalValues");
  for (AppConfig::LegalKey key : AppConfig::allLegalKeys())
    id.legalValues[key] = json::requiredField<std::string>(legal, AppConfig::rawValue(key));
  return id;
}

const Identity& identity() {
  static const Identity id = loadIdentity();
  return id;
}

std::mutex& infoMutex() {
  static std::mutex m;
  return m;
}

nlohmann::json& mainBundleInfo() {
  static nlohmann::json info = nlohmann::json::object();
  return info;
}

std::string infoText(const char* key, const char* fallback) {
  std::lock_guard lock(infoMutex());
  const nlohmann::json& info = mainBundleInfo();
  if (info.is_object()) {
    auto it = info.find(key);
    if (it != info.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

const json::CaseTable<AppConfig::LegalKey>& legalTable() {
  using K = AppConfig::LegalKey;
  static const json::CaseTable<K> table = {
      {K::firmenname, "FIRMENNAME"},     {K::anschrift, "ANSCHRIFT"},
      {K::vertretung, "VERTRETUNG"},     {K::supportEmail, "SUPPORT_EMAIL"},
      {K::datenschutzEmail, "DATENSCHUTZ_EMAIL"}, {K::register_, "REGISTER"},
      {K::ustID, "UST_ID"},
  };
  return table;
}

TaskLocalValues withName(std::string name) {
  TaskLocalValues values = *TaskLocals::current();
  values.nameOverride = std::move(name);
  return values;
}

}  // namespace

std::string_view AppConfig::productName() { return "Murvel"; }
std::string_view AppConfig::fallbackFolderName() { return "Murvel"; }

std::optional<std::string> AppConfig::nameOverride() { return TaskLocals::current()->nameOverride; }

std::string AppConfig::displayName() {
  auto values = TaskLocals::current();
  return values->nameOverride ? *values->nameOverride : std::string(productName());
}

const std::string& AppConfig::bundleID() { return identity().bundleID; }
const std::string& AppConfig::logSubsystem() { return identity().bundleID; }
const std::string& AppConfig::keyboardLogSubsystem() { return identity().keyboardLogSubsystem; }
const std::string& AppConfig::controlKind() { return identity().controlKind; }
std::string_view AppConfig::urlScheme() { return "murvel"; }
const std::string& AppConfig::appGroupID() { return identity().appGroupID; }

std::string AppConfig::version() { return infoText("CFBundleShortVersionString", "1.0"); }
std::string AppConfig::build() { return infoText("CFBundleVersion", "1"); }

void AppConfig::setMainBundleInfo(nlohmann::json info) {
  std::lock_guard lock(infoMutex());
  mainBundleInfo() = std::move(info);
}

const std::map<AppConfig::LegalKey, std::string>& AppConfig::legalValues() { return identity().legalValues; }
std::optional<std::string> AppConfig::supportEmail() { return email(LegalKey::supportEmail, legalValues()); }
std::optional<std::string> AppConfig::privacyEmail() { return email(LegalKey::datenschutzEmail, legalValues()); }
const SpeechPackSource& AppConfig::speechPackSource() { return SpeechPackSource::appleHosted(); }

std::string AppConfig::link(std::string_view path) { return "murvel://" + std::string(path); }

std::optional<std::string> AppConfig::email(LegalKey key, const std::map<LegalKey, std::string>& values) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  std::string value = murvel::text::trimmed(it->second);
  if (value.empty()) return std::nullopt;
  return value;
}

std::string_view AppConfig::rawValue(LegalKey key) { return json::rawOfCase(legalTable(), key); }
std::optional<AppConfig::LegalKey> AppConfig::legalKey(std::string_view raw) {
  return json::caseFromRaw(legalTable(), raw);
}

const std::vector<AppConfig::LegalKey>& AppConfig::allLegalKeys() {
  static const std::vector<LegalKey> all = [] {
    std::vector<LegalKey> keys;
    for (const auto& [key, raw] : legalTable()) keys.push_back(key);
    return keys;
  }();
  return all;
}

const std::vector<AppConfig::LegalKey>& AppConfig::optionalLegalKeys() {
  static const std::vector<LegalKey> keys = {LegalKey::ustID};
  return keys;
}

std::filesystem::path AppConfig::applicationSupport() { return murvel::xdg::dataHome(); }

std::optional<std::filesystem::path> AppConfig::appGroupContainer() {
  // A lookup only: the folder is made by the first writer (ensureFolder).
  std::filesystem::path folder = applicationSupport() / appGroupID();
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::optional(folder) : std::nullopt;
  if (errno != ENOENT) return std::nullopt;
  // Not there yet: available when a writer could make it, that is when the nearest folder
  // that exists on the way is one we may write into.
  for (std::filesystem::path at = folder.parent_path();; at = at.parent_path()) {
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode) || ::access(at.c_str(), W_OK | X_OK) != 0) return std::nullopt;
      return folder;
    }
    if (errno != ENOENT || at == at.parent_path()) return std::nullopt;
  }
}

void AppConfig::ensureFolder(const std::filesystem::path& folder, unsigned mode) {
  // The group container and the product's own data folder hold the user's texts: they are
  // made 0700 before anything inside them, and made the user's alone when someone else
  // made them wider.
  std::vector<std::filesystem::path> privateFolders{applicationSupport() / std::string(fallbackFolderName())};
  if (auto container = appGroupContainer()) privateFolders.push_back(*container);
  for (const auto& root : privateFolders) {
    if (folder.lexically_normal() != root.lexically_normal() && !murvel::isInside(root, folder)) continue;
    murvel::xdg::ensureFolder(root, 0700);
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) ::chmod(root.c_str(), 0700);
  }
  murvel::xdg::ensureFolder(folder, mode);
}

AppConfig::NameOverride::NameOverride(std::string name) : scope_(withName(std::move(name))) {}

// Used by SpeechPackSource; kept beside the other configuration reads.
namespace detail {
const std::string& hubBaseURL() { return identity().hubBaseURL; }
const std::string& parakeetRepo() { return identity().parakeetRepo; }
const std::string& parakeetRevision() { return identity().parakeetRevision; }
const std::map<std::string, PinnedFile>& parakeetFiles() { return identity().parakeetFiles; }
}  // namespace detail

}  // namespace quorvin
