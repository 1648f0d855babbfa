// The kit's on-device speech recogniser around the Parakeet TDT 0.6B v3 model: where the
// model lies, how it gets there (hub download or asset pack), one shared load, release and
// reload, and transcription of 16 kHz mono samples.
//
// Every operation blocks its caller until done and may be called from any thread; the
// engine's fields sit behind one mutex that is never held while the engine waits (for
// the runtime, a load, a move or a delivery), so other calls go on meanwhile. Status and
// hint observers are called one publication at a time, in order, on the publishing
// thread; they must not block and must not call back into the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "kit/core/foundation/speech_pack_source.h"
#include "kit/core/foundation/speech_pack_status.h"
#include "kit/speech/asset_pack.h"
#include "kit/speech/parakeet_failure.h"
#include "kit/speech/parakeet_model_store.h"
#include "kit/speech/speech_runtime.h"

namespace quorvin {

class ParakeetEngine {
public:
  using StatusCallback = std::function<void(const SpeechPackStatus&)>;
  using HintCallback = std::function<void(SpeechPackHint)>;
  using LocalLoad = std::function<RecogniserPtr(const std::filesystem::path& modelFolder)>;
  using RuntimeLoad = std::function<RecogniserPtr(const std::filesystem::path& path, const ProgressCallback& progress)>;
  using Network = std::function<void(bool allowed)>;
  using Downloaded = std::function<bool(const std::filesystem::path& path)>;
  using Install = std::function<void(const std::filesystem::path& packFolder, const std::filesystem::path& root)>;

  static constexpr std::int64_t modelSizeMB = 460;
  static constexpr std::int64_t requiredFreeMB = 1800;
  static constexpr const char* modelFolderName = speech_files::modelFolderName;
  static constexpr const char* assetPackMarkerName = speech_files::assetMarkerName;

  // The runtime every default callback talks to. Set once at start-up by the program that
  // links a real runtime; tests pass their own callbacks instead.
  static void setRuntime(std::shared_ptr<SpeechRuntime> runtime);
  static std::shared_ptr<SpeechRuntime> runtime();

  // Short form: the callbacks talk to the process's runtime.
  ParakeetEngine(std::optional<std::filesystem::path> modelsRoot, bool allowsDownload, SpeechPackSource source);
  // Full form: every callback and the delivery channel given by the caller.
  ParakeetEngine(std::optional<std::filesystem::path> modelsRoot, bool allowsDownload, SpeechPackSource source,
                 std::shared_ptr<SpeechPackDelivery> delivery, Downloaded downloaded, Network network,
                 LocalLoad localLoad, RuntimeLoad runtimeLoad, Install install);
  ~ParakeetEngine();

  ParakeetEngine(const ParakeetEngine&) = delete;
  ParakeetEngine& operator=(const ParakeetEngine&) = delete;

  SpeechPackStatus status() const;
  SpeechPackHint hint() const;
  bool releaseAfterLoad() const;
  bool hasDelivery() const { return delivery_ != nullptr; }

  std::filesystem::path modelsRoot() const;
  std::filesystem::path runtimeModelFolder() const { return modelsRoot() / modelFolderName; }

  // Observers get the current value at once, before the call returns.
  murvel::Uuid observe(StatusCallback callback);
  void removeObserver(const murvel::Uuid& id);
  murvel::Uuid observeHint(HintCallback callback);

  void prepare(bool allowingDownload);
  void prepareLocal();
  // No text when the model is not ready or the input is too short.
  std::optional<std::string> transcribe(const std::vector<float>& samples, const std::string& languageCode);

  void releaseMemory();
  void deleteModel();
  void cleanUpAtLaunch();

  std::optional<ParakeetModelStore::MoveOutcome> migrateToGroupIfNeeded(const ParakeetModelStore& store,
                                                                       std::int64_t freeSpaceMB);
  std::optional<ParakeetModelStore::MoveOutcome> migrate(
      const std::function<std::optional<ParakeetModelStore::MoveOutcome>()>& move);

  // Statics of the process.
  static std::filesystem::path defaultModelsRoot();
  static std::filesystem::path modelDirectory() { return defaultModelsRoot() / speech_files::completenessName; }
  static bool isDownloaded();
  static std::int64_t freeSpaceMB();  // of the Application Support volume
  static std::int64_t freeSpaceMB(const std::filesystem::path& folder);
  // Replaces the free-space reading of the process (nothing restores the volume's); the
  // probe is given the folder whose volume is asked about.
  static void setFreeSpaceProbe(std::function<std::int64_t(const std::filesystem::path& folder)> probe);
  static void runtimeNetwork(bool allowed);
  static void blockDownloads() { runtimeNetwork(false); }
  static void apply(const SpeechPackSource& source);
  static RecogniserPtr loadFromDisk(const std::filesystem::path& modelFolder);
  static RecogniserPtr loadWithRuntime(const std::filesystem::path& path, const ProgressCallback& progress);
  static void installLive(const std::filesystem::path& packFolder, const std::filesystem::path& root);
  static bool hasPartialDownload();
  static bool hasPartialDownload(const std::filesystem::path& root, const SpeechPackSource& source, bool isDownloaded);
  static void pruneCompiledModelCacheAfterUpdate(const std::filesystem::path& defaultsFile);

private:
  struct Shared {
    std::shared_future<void> done;
  };
  struct Move {
    std::shared_future<std::optional<ParakeetModelStore::MoveOutcome>> done;
  };

  void set(const SpeechPackStatus& status);
  // Publishes `next` (computed from the current status) unless it gives nothing.
  void setIf(const std::function<std::optional<SpeechPackStatus>(const SpeechPackStatus&)>& next);
  void setHint(SpeechPackHint hint);

  void waitForMigration();
  void loadLocalCoordinated();
  void runLocalLoad();
  void load(bool allowingDownload);
  void downloadFromHuggingFace(const std::filesystem::path& folder);
  // Free megabytes where a download puts its bytes (0 when unknown).
  std::int64_t downloadFreeSpaceMB() const;
  void downloadFromApple(const std::filesystem::path& root);
  void releaseAssetPack(SpeechPackDelivery& delivery, const std::filesystem::path& root);
  void applyProgress(double x, double scale);
  void storeRecogniser(RecogniserPtr r);
  void noteFailure(const std::string& prefix, const std::exception_ptr& error);

  mutable std::mutex mutex_;      // every field below
  std::recursive_mutex publish_;  // one publication at a time, in order
  SpeechPackStatus status_ = SpeechPackStatus::notLoaded();
  RecogniserPtr manager_;
  std::shared_ptr<Shared> loadTask_;
  bool releaseAfterLoad_ = false;
  std::shared_ptr<Move> migrationTask_;
  std::map<murvel::Uuid, StatusCallback> observers_;
  SpeechPackHint hint_ = SpeechPackHint::none;
  std::map<murvel::Uuid, HintCallback> hintObservers_;

  const std::optional<std::filesystem::path> fixedRoot_;
  const bool allowsDownload_;
  const SpeechPackSource source_;
  const std::shared_ptr<SpeechPackDelivery> delivery_;
  const Downloaded downloaded_;
  const Network network_;
  const LocalLoad localLoad_;
  const RuntimeLoad runtimeLoad_;
  const Install install_;
};

}  // namespace quorvin
