#include "kit/speech/parakeet_model_store.h"

#include <sys/xattr.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "kit/core/foundation/app_config.h"

namespace quorvin {

namespace fs = std::filesystem;

void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void markExcludedFromBackup(const fs::path& path) {
  // Backup tools that follow the XDG convention skip folders carrying this attribute.
  static const char value[] = "true";
  ::setxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value - 1, 0);
}

void copyModelFolder(const fs::path& from, const fs::path& to) {
  const fs::file_status st = fs::symlink_status(from);
  if (st.type() == fs::file_type::directory) {
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) copyModelFolder(entry.path(), to / entry.path().filename());
  } else if (st.type() == fs::file_type::regular) {
    fs::copy_file(from, to);
  } else if (st.type() == fs::file_type::not_found) {
    throw fs::filesystem_error("cannot copy", from, std::make_error_code(std::errc::no_such_file_or_directory));
  } else {
    throw murvel::FileError("Verknüpfung im Modellordner wird nicht kopiert: " + from.filename().string(), ELOOP);
  }
}

ParakeetModelStore::ParakeetModelStore(std::optional<fs::path> groupRoot, fs::path legacyRoot,
                                       CompletenessTest isComplete)
    : groupRoot_(std::move(groupRoot)), legacyRoot_(std::move(legacyRoot)), isComplete_(std::move(isComplete)) {}

ParakeetModelStore ParakeetModelStore::live(CompletenessTest isComplete) {
  std::optional<fs::path> group;
  if (auto container = AppConfig::appGroupContainer()) group = *container / "Models";
  // Older copies lived beside the product's other data. "Models" directly under the data
  // folder would be shared with other programs, and the legacy copy is deleted after a move.
  fs::path legacy = AppConfig::applicationSupport() / std::string(AppConfig::fallbackFolderName()) / "Models";
  return ParakeetModelStore(std::move(group), std::move(legacy), std::move(isComplete));
}

fs::path ParakeetModelStore::activeRoot() const {
  if (groupRoot_ && isComplete_(*groupRoot_)) return *groupRoot_;
  if (isComplete_(legacyRoot_)) return legacyRoot_;
  return groupRoot_ ? *groupRoot_ : legacyRoot_;
}

ParakeetModelStore::MoveOutcome ParakeetModelStore::moveToGroupIfNeeded(std::int64_t freeSpaceMB) const {
  if (!groupRoot_) return MoveOutcome::notNeeded();
  const fs::path staging = *groupRoot_ / speech_files::moveStagingName;
  const fs::path target = *groupRoot_ / speech_files::modelFolderName;
  const fs::path source = legacyRoot_ / speech_files::modelFolderName;
  removeQuietly(staging);
  if (isComplete_(*groupRoot_)) {
    removeLegacy();
    return MoveOutcome::notNeeded();
  }
  if (!isComplete_(legacyRoot_)) return MoveOutcome::notNeeded();
  if (freeSpaceMB < requiredMoveMB) return MoveOutcome::postponed(freeSpaceMB);
  removeQuietly(target);
  try {
    AppConfig::ensureFolder(*groupRoot_, 0755);  // the container itself with 0700
  } catch (const murvel::FileError&) {
  }
  fs::create_directories(*groupRoot_);
  markExcludedFromBackup(*groupRoot_);
  try {
    copyModelFolder(source, staging);
  } catch (...) {
    removeQuietly(staging);
    throw;
  }
  try {
    fs::rename(staging, target);
  } catch (...) {
    removeQuietly(staging);
    throw;
  }
  removeLegacy();
  return MoveOutcome::moved();
}

void ParakeetModelStore::removeLegacy() const {
  removeQuietly(legacyRoot_ / speech_files::modelFolderName);
  removeQuietly(legacyRoot_ / speech_files::completenessName);
}

void ParakeetModelStore::removeAssetPackStaging(const fs::path& root) { removeQuietly(root / speech_files::assetStagingName); }

void ParakeetModelStore::installFromAssetPack(const fs::path& packFolder, const fs::path& root) const {
  const fs::path staging = root / speech_files::assetStagingName;
  const fs::path staged = staging / speech_files::modelFolderName;
  const fs::path target = root / speech_files::modelFolderName;
  removeQuietly(staging);
  fs::create_directories(staging);
  markExcludedFromBackup(root);
  struct RemoveStaging {
    const fs::path& p;
    ~RemoveStaging() { removeQuietly(p); }
  } cleanup{staging};
  copyModelFolder(packFolder, staged);
  if (!isComplete_(staging)) throw InstallIncomplete();
  removeQuietly(target);
  fs::rename(staged, target);
}

}  // namespace quorvin
