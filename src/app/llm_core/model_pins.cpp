#include "app/llm_core/model_pins.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/xdg.h"

namespace murvel::llmcore {

namespace fs = std::filesystem;
using hub::HubError;

namespace {

// A copy of a file as the file system shows it: another content under the same path
// comes with another inode, size or modification time.
struct Identity {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const Identity&) const = default;
};

struct Entry {
  std::string repository, file;
  ModelPin pin;
  std::vector<Identity> verified;
};

// Copies checked per engine file that are remembered (a hub cache and a copy by hand).
constexpr std::size_t kRememberedCopies = 4;
constexpr std::int64_t kSettledNs = 2'000'000'000;

std::vector<Entry> readEntries(const fs::path& record) {
  std::vector<Entry> out;
  try {
    auto text = readFile(record, 4u * 1024u * 1024u, false);
    if (!text) return out;
    auto doc = json::parse(*text);
    for (const auto& e : json::asArray(json::asObject(doc, "pins").at("pins"), "pins")) {
      Entry entry{json::requiredField<std::string>(e, "repository"),
                  json::requiredField<std::string>(e, "file"),
                  {json::requiredField<std::string>(e, "commit"),
                   static_cast<std::uint64_t>(json::asInt(json::requiredValue(e, "size"), "size")),
                   json::requiredField<std::string>(e, "sha256")},
                  {}};
      if (const auto* list = json::find(e, "verified"))
        for (const auto& v : json::asArray(*list, "verified"))
          entry.verified.push_back(
              {json::requiredField<std::string>(v, "path"),
               static_cast<std::uint64_t>(json::asInt(json::requiredValue(v, "size"), "size")),
               json::asInt(json::requiredValue(v, "mtimeNs"), "mtimeNs"),
               static_cast<std::uint64_t>(json::asInt(json::requiredValue(v, "inode"), "inode")),
               static_cast<std::uint64_t>(json::asInt(json::requiredValue(v, "device"), "device"))});
      out.push_back(std::move(entry));
    }
  } catch (const std::exception&) {
    // An unreadable record is refused as a whole rather than half-trusted: a file it no
    // longer pins is then taken as on first use.
    out.clear();
  }
  return out;
}

void writeEntries(const fs::path& record, const std::vector<Entry>& entries) {
  json::Json list = json::Json::array();
  for (const auto& e : entries) {
    json::Json verified = json::Json::array();
    for (const auto& v : e.verified)
      verified.push_back({{"path", v.path},
                          {"size", static_cast<std::int64_t>(v.size)},
                          {"mtimeNs", v.mtimeNs},
                          {"inode", static_cast<std::int64_t>(v.inode)},
                          {"device", static_cast<std::int64_t>(v.device)}});
    list.push_back({{"repository", e.repository},
                    {"file", e.file},
                    {"commit", e.pin.commit},
                    {"size", static_cast<std::int64_t>(e.pin.size)},
                    {"sha256", e.pin.sha256},
                    {"verified", verified}});
  }
  xdg::ensureFolder(record.parent_path());
  writeFileAtomically(record, json::dump(json::Json{{"pins", list}}), 0600);
}

std::optional<Identity> identityOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  if (!S_ISREG(st.st_mode))
    throw HubError(HubError::Kind::io, "Die Modelldatei kann nicht gelesen werden: " + file.filename().string());
  std::error_code ec;
  fs::path real = fs::canonical(file, ec);
  return Identity{(ec ? file : real).string(), static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

HubError mismatch(const EngineModel& model) {
  return HubError(HubError::Kind::integrity,
                  "Die Modelldatei " + model.file +
                      " stimmt nicht mit der zuerst geladenen Version überein (Größe oder Prüfsumme) und wird "
                      "nicht verwendet.");
}

}  // namespace

ModelPins::ModelPins(fs::path record) : record_(std::move(record)) {}

std::optional<ModelPin> ModelPins::pin(const EngineModel& model) const {
  std::lock_guard lock(mutex_);
  for (auto& e : readEntries(record_))
    if (e.repository == model.repository && e.file == model.file) return e.pin;
  return std::nullopt;
}

void ModelPins::check(const EngineModel& model, const fs::path& file, const std::string& commit, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // A missing file has nothing to hold; the load then says the model is missing.
  const std::optional<Identity> found = identityOf(file);
  if (!found) return;
  const Identity& seen = *found;
  auto entries = readEntries(record_);
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& e) { return e.repository == model.repository && e.file == model.file; });
  if (it == entries.end() && model.size && seen.size != *model.size) {
    // A first copy of another size than the engine list names is no copy of that model.
    throw HubError(HubError::Kind::integrity,
                   "Die Modelldatei " + model.file + " hat nicht die erwartete Größe und wird nicht verwendet.");
  }
  if (it != entries.end()) {
    if (seen.size != it->pin.size) throw mismatch(model);
    for (const auto& v : it->verified)
      if (v == seen) return;  // this very copy was hashed and matched before
  }
  // Hashing takes seconds for a large model; other checks wait (they would read the same).
  const std::string digest = hub::sha256OfFile(file, stop);
  ++hashes_;
  if (identityOf(file) != found) throw mismatch(model);  // changed while it was read
  if (it == entries.end()) {
    entries.push_back({model.repository, model.file, {commit, seen.size, digest}, {}});
    it = std::prev(entries.end());
  } else if (digest != it->pin.sha256) {
    throw mismatch(model);
  }
  std::erase_if(it->verified, [&](const Identity& v) { return v.path == seen.path; });
  // A copy written moments ago could be written again within the same clock tick of the
  // file system, unseen by its modification time: such a copy is read again next time.
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (now - seen.mtimeNs > kSettledNs) it->verified.push_back(seen);
  if (it->verified.size() > kRememberedCopies) it->verified.erase(it->verified.begin());
  try {
    writeEntries(record_, entries);
  } catch (const std::exception& e) {
    // Without a record nothing would hold the next use to this copy: refuse to go on.
    throw HubError(HubError::Kind::io,
                   std::string("Die Prüfsumme der Modelldatei kann nicht gespeichert werden: ") + e.what());
  }
}

}  // namespace murvel::llmcore
