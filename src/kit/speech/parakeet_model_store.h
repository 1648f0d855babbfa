// Where the kit keeps its copy of the speech model, and the move of an older copy into
// the app-group container.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

namespace quorvin {

namespace speech_files {
inline constexpr const char* modelFolderName = "parakeet-tdt-0.6b-v3";
inline constexpr const char* completenessName = "parakeet-v3";
inline constexpr const char* moveStagingName = ".umzug-parakeet";
inline constexpr const char* assetStagingName = ".kopie-asset-pack";
inline constexpr const char* assetMarkerName = ".asset-pack-angefordert";
}  // namespace speech_files

class ParakeetModelStore {
public:
  struct MoveOutcome {
    enum class Kind { postponed, notNeeded, moved };
    Kind kind;
    std::int64_t freeMB = 0;  // postponed only
    static MoveOutcome postponed(std::int64_t freeMB) { return {Kind::postponed, freeMB}; }
    static MoveOutcome notNeeded() { return {Kind::notNeeded, 0}; }
    static MoveOutcome moved() { return {Kind::moved, 0}; }
    bool operator==(const MoveOutcome& o) const {
      return kind == o.kind && (kind != Kind::postponed || freeMB == o.freeMB);
    }
  };

  // The copied folder is not a complete model.
  class InstallIncomplete : public std::runtime_error {
  public:
    InstallIncomplete() : std::runtime_error("quorvin.ParakeetModelStore.InstallError.incomplete") {}
  };

  using CompletenessTest = std::function<bool(const std::filesystem::path& modelsRoot)>;

  static constexpr std::int64_t requiredMoveMB = 460;

  ParakeetModelStore(std::optional<std::filesystem::path> groupRoot, std::filesystem::path legacyRoot,
                     CompletenessTest isComplete);

  // The store of this process: the group container's "Models", and the product's own
  // "Murvel/Models" under the data folder as the legacy root.
  static ParakeetModelStore live(CompletenessTest isComplete);

  const std::optional<std::filesystem::path>& groupRoot() const { return groupRoot_; }
  const std::filesystem::path& legacyRoot() const { return legacyRoot_; }
  bool isComplete(const std::filesystem::path& root) const { return isComplete_(root); }

  std::filesystem::path activeRoot() const;

  // Moves a complete legacy model into the group root through a staging copy and one
  // rename. Throws the file system's error from creating, copying or moving, and
  // murvel::FileError for a link in the legacy model (never copied through).
  MoveOutcome moveToGroupIfNeeded(std::int64_t freeSpaceMB) const;

  // Copies a delivered model folder into `root` through ".kopie-asset-pack"; throws the
  // file system's error or InstallIncomplete. The staging folder never outlives the call.
  void installFromAssetPack(const std::filesystem::path& packFolder, const std::filesystem::path& root) const;
  static void removeAssetPackStaging(const std::filesystem::path& root);

private:
  void removeLegacy() const;

  std::optional<std::filesystem::path> groupRoot_;
  std::filesystem::path legacyRoot_;
  CompletenessTest isComplete_;
};

// Copies a model folder file by file. A link in it could lead to any file of the user's,
// which must not end up in the model folder: it is refused (murvel::FileError, ELOOP) and
// what was copied so far stays for the caller to remove. Throws the file system's error.
void copyModelFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Best-effort helpers shared by the engine's housekeeping.
void removeQuietly(const std::filesystem::path& path);
void markExcludedFromBackup(const std::filesystem::path& path);

}  // namespace quorvin
