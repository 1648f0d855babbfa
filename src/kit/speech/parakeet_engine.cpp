/*
 * Brings a speech model from disk or download to a ready recogniser, runs transcription on it, and
 * releases or deletes it again. prepare and prepareLocal end in load or runLocalLoad, which store
 * the recogniser before they publish a ready status; transcribe takes the stored recogniser and
 * loads it anew if memory was released. Concurrent loads meet in loadTask_, whose shared future
 * hands one result to its waiters. Status and hint changes go through publish_, taken before
 * mutex_, and mutex_ is let go before observers or slow work run. The process-wide runtime and the
 * free-space probe have locks of their own.
 */
#include "kit/speech/parakeet_engine.h"

#include <sys/statvfs.h>

#include <array>
#include <cmath>

#include "base/atomic_file.h"
#include "base/text.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"

namespace quorvin {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so a runtime can be installed during static
// initialisation of another file.
std::mutex& runtimeLock() {
  static std::mutex m;
  return m;
}
// Read or write the slot only with runtimeLock held; the reference itself gives no protection.
std::shared_ptr<SpeechRuntime>& runtimeSlot() {
  static std::shared_ptr<SpeechRuntime> r;
  return r;
}

// For work that cannot go on without a runtime: turns a missing one into a loadFailed the callers
// can report, instead of a null dereference.
std::shared_ptr<SpeechRuntime> requireRuntime() {
  auto r = ParakeetEngine::runtime();
  if (!r) throw ParakeetFailure::loadFailed("no speech runtime in this process");
  return r;
}

// Languages the recogniser takes a hint for.
constexpr std::array<std::string_view, 28> kHintLanguages = {
    "en", "es", "fr", "de", "it", "pt", "ro", "nl", "da", "sv", "fi", "hu", "et", "lv",
    "lt", "mt", "pl", "cs", "sk", "sl", "hr", "bs", "ru", "uk", "be", "bg", "sr", "el"};

// Matches the first two characters, case-sensitively: "de-AT" gives "de", while "ja", "DE" or a
// one-letter code give no hint.
std::optional<std::string> languageHint(const std::string& code) {
  if (code.size() < 2) return std::nullopt;
  std::string two = code.substr(0, 2);
  for (auto l : kHintLanguages)
    if (l == two) return two;
  return std::nullopt;
}

// Fields of a Shared or Move handle are fulfilled by the thread that runs the work.
template <class T>
std::pair<std::shared_ptr<std::promise<T>>, std::shared_future<T>> makePromise() {
  // The promise is shared so that it can outlive the block that creates it; the future is shared
  // so that several waiters can each call get() and each receive the value or the exception.
  auto p = std::make_shared<std::promise<T>>();
  return {p, p->get_future().share()};
}

}  // namespace

void ParakeetEngine::setRuntime(std::shared_ptr<SpeechRuntime> runtime) {
  std::lock_guard lock(runtimeLock());
  runtimeSlot() = std::move(runtime);
}

// Returns a copy of the pointer, so a caller's runtime stays alive even if setRuntime replaces it
// during the call.
std::shared_ptr<SpeechRuntime> ParakeetEngine::runtime() {
  std::lock_guard lock(runtimeLock());
  return runtimeSlot();
}

// Delegates to the full form with callbacks that look the runtime up at each call, so the engine
// may be built before setRuntime. Without an asset pack in the source the delivery stays null, and
// the steps that release a pack are skipped.
ParakeetEngine::ParakeetEngine(std::optional<fs::path> modelsRoot, bool allowsDownload, SpeechPackSource source)
    : ParakeetEngine(
          std::move(modelsRoot), allowsDownload, source,
          source.assetPack() ? std::make_shared<AppleAssetPackDelivery>(*source.assetPack()) : nullptr,
          [](const fs::path& p) {
            // No runtime counts as not downloaded.
            auto r = runtime();
            return r && r->isComplete(p);
          },
          &ParakeetEngine::runtimeNetwork, &ParakeetEngine::loadFromDisk, &ParakeetEngine::loadWithRuntime,
          &ParakeetEngine::installLive) {}

ParakeetEngine::ParakeetEngine(std::optional<fs::path> modelsRoot, bool allowsDownload, SpeechPackSource source,
                               std::shared_ptr<SpeechPackDelivery> delivery, Downloaded downloaded, Network network,
                               LocalLoad localLoad, RuntimeLoad runtimeLoad, Install install)
    : fixedRoot_(std::move(modelsRoot)),
      allowsDownload_(allowsDownload),
      source_(std::move(source)),
      delivery_(std::move(delivery)),
      downloaded_(std::move(downloaded)),
      network_(std::move(network)),
      localLoad_(std::move(localLoad)),
      runtimeLoad_(std::move(runtimeLoad)),
      install_(std::move(install)) {
  // The runtime's network stays off for the whole process until a download asks for it.
  if (network_) network_(false);
}

ParakeetEngine::~ParakeetEngine() = default;

SpeechPackStatus ParakeetEngine::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

SpeechPackHint ParakeetEngine::hint() const {
  std::lock_guard lock(mutex_);
  return hint_;
}

bool ParakeetEngine::releaseAfterLoad() const {
  std::lock_guard lock(mutex_);
  return releaseAfterLoad_;
}

// Without a fixed root the answer is worked out anew at each call, so it can differ before and
// after a move of the model. Callers wait for a running move first.
fs::path ParakeetEngine::modelsRoot() const { return fixedRoot_ ? *fixedRoot_ : defaultModelsRoot(); }

// ---- publication ----

void ParakeetEngine::set(const SpeechPackStatus& s) {
  setIf([&](const SpeechPackStatus&) { return std::optional<SpeechPackStatus>(s); });
}

// `next` runs with mutex_ held, so deciding and storing are one step; it must work from the status
// it is given, since calling status() there would lock mutex_ twice.
void ParakeetEngine::setIf(const std::function<std::optional<SpeechPackStatus>(const SpeechPackStatus&)>& next) {
  // Held until the last callback returns, so that two publications cannot overtake each other on
  // their way to the observers.
  std::lock_guard publishing(publish_);
  std::vector<StatusCallback> callbacks;
  SpeechPackStatus value = SpeechPackStatus::notLoaded();
  {
    std::lock_guard lock(mutex_);
    auto n = next(status_);
    if (!n) return;
    status_ = *n;
    value = *n;
    // The callbacks are copied so they can run without mutex_; an observer may take its time
    // without blocking readers of the status.
    for (auto& [id, cb] : observers_) callbacks.push_back(cb);
  }
  for (auto& cb : callbacks) cb(value);
}

void ParakeetEngine::setHint(SpeechPackHint h) {
  std::lock_guard publishing(publish_);
  std::vector<HintCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    // An unchanged hint is not published again, unlike a status, which set always passes on.
    if (hint_ == h) return;
    hint_ = h;
    for (auto& [id, cb] : hintObservers_) callbacks.push_back(cb);
  }
  for (auto& cb : callbacks) cb(h);
}

murvel::Uuid ParakeetEngine::observe(StatusCallback callback) {
  // Holding publish_ over registration and first call keeps a newer status from reaching the
  // observer before the current one does.
  std::lock_guard publishing(publish_);
  murvel::Uuid id = murvel::Uuid::random();
  SpeechPackStatus current = SpeechPackStatus::notLoaded();
  {
    std::lock_guard lock(mutex_);
    observers_[id] = callback;
    current = status_;
  }
  callback(current);
  return id;
}

// Takes mutex_ but not publish_, so a publication that has already copied its callbacks can still
// call this observer after the return. Ids from observeHint are not looked up here.
void ParakeetEngine::removeObserver(const murvel::Uuid& id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

murvel::Uuid ParakeetEngine::observeHint(HintCallback callback) {
  std::lock_guard publishing(publish_);
  murvel::Uuid id = murvel::Uuid::random();
  SpeechPackHint current;
  {
    std::lock_guard lock(mutex_);
    hintObservers_[id] = callback;
    current = hint_;
  }
  callback(current);
  return id;
}

void ParakeetEngine::storeRecogniser(RecogniserPtr r) {
  std::lock_guard lock(mutex_);
  manager_ = std::move(r);
}

// Writes the type of the error, not its message, to the diagnostics.
void ParakeetEngine::noteFailure(const std::string& prefix, const std::exception_ptr& error) {
  Diagnostics::note(prefix + " (" + Diagnostics::errorType(error) + ")");
}

// ---- preparation ----

void ParakeetEngine::prepare(bool d) {
  {
    std::lock_guard lock(mutex_);
    // A new wish for the model cancels a release that was to follow the running load.
    releaseAfterLoad_ = false;
    if (status_.isReady()) return;
  }
  // The model folder may be on the move; loading before the move ends could look in the wrong
  // root.
  waitForMigration();
  if (!allowsDownload_) return loadLocalCoordinated();

  std::shared_ptr<Shared> joined;
  {
    std::lock_guard lock(mutex_);
    joined = loadTask_;
  }
  if (joined) {
    try {
      // A joined load that succeeds is enough. If it fails, a caller that allows a download goes
      // on to its own attempt, because the joined load may have been one that was not allowed to
      // fetch anything.
      joined->done.get();
      return;
    } catch (...) {
      if (!d) throw;
    }
  }
  // Either join the newer load another caller started meanwhile, or start one; deciding
  // and storing happen under one lock, so two loads never run side by side.
  std::shared_ptr<Shared> mine;
  std::shared_ptr<std::promise<void>> promise;
  {
    std::lock_guard lock(mutex_);
    // Between the failed wait and this lock another caller may have finished a load.
    if (joined && status_.isReady()) return;
    // A task other than the one just waited for is newer and is joined; its result, failure
    // included, becomes this caller's result.
    if (loadTask_ && loadTask_ != joined) {
      joined = loadTask_;
    } else {
      auto [p, f] = makePromise<void>();
      promise = p;
      mine = std::make_shared<Shared>(Shared{f});
      loadTask_ = mine;
    }
  }
  if (!mine) {
    joined->done.get();
    return;
  }
  std::exception_ptr error;
  try {
    // Runs on the calling thread without mutex_; the error is kept so that the slot can be cleared
    // before anyone hears of it.
    load(d);
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    // Cleared before the promise is fulfilled, so a waiter that wakes up and retries does not find
    // this finished load in the slot.
    if (loadTask_ == mine) loadTask_.reset();
  }
  if (error) {
    promise->set_exception(error);
    std::rethrow_exception(error);
  }
  promise->set_value();
}

void ParakeetEngine::prepareLocal() {
  {
    std::lock_guard lock(mutex_);
    releaseAfterLoad_ = false;
    if (status_.isReady()) return;
  }
  waitForMigration();
  loadLocalCoordinated();
}

// Local counterpart of prepare's joining: one caller runs runLocalLoad, the others wait on its
// future and get the same exception if it fails. It does not look at the status, so transcribe can
// use it to reload while the status is ready.
void ParakeetEngine::loadLocalCoordinated() {
  std::shared_ptr<Shared> joined, mine;
  std::shared_ptr<std::promise<void>> promise;
  {
    std::lock_guard lock(mutex_);
    if (loadTask_) {
      joined = loadTask_;
    } else {
      auto [p, f] = makePromise<void>();
      promise = p;
      mine = std::make_shared<Shared>(Shared{f});
      loadTask_ = mine;
    }
  }
  if (joined) return joined->done.get();
  std::exception_ptr error;
  try {
    runLocalLoad();
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    loadTask_.reset();
  }
  if (error) {
    promise->set_exception(error);
    std::rethrow_exception(error);
  }
  promise->set_value();
}

void ParakeetEngine::runLocalLoad() {
  // A reload after releaseMemory starts with a ready status. That status then stays as it is
  // throughout, even if the reload fails; from any other status the steps are loading, then ready
  // or notLoaded.
  const SpeechPackStatus earlier = status();
  if (!earlier.isReady()) set(SpeechPackStatus::loading(0));
  RecogniserPtr loaded;
  try {
    loaded = localLoad_(runtimeModelFolder());
  } catch (const ParakeetFailure&) {
    // A ParakeetFailure passes through unchanged so callers can tell its kinds apart; anything
    // else is wrapped as loadFailed below.
    if (!earlier.isReady()) set(SpeechPackStatus::notLoaded());
    throw;
  } catch (...) {
    if (!earlier.isReady()) set(SpeechPackStatus::notLoaded());
    throw ParakeetFailure::loadFailed(describe(std::current_exception()));
  }
  // Stored before ready is published, so whoever reacts to ready finds a recogniser.
  storeRecogniser(loaded);
  set(SpeechPackStatus::ready());
  RecogniserPtr toFree;
  {
    std::lock_guard lock(mutex_);
    // releaseMemory came while the load ran and found nothing to free yet. The fresh recogniser is
    // taken out again here, but the status stays ready, and the next transcribe loads it once
    // more.
    if (releaseAfterLoad_) {
      releaseAfterLoad_ = false;
      toFree = std::move(manager_);
    }
  }
  if (toFree) toFree->cleanup();
}

// Tries the files on disk first and downloads if they are missing or do not load. Without
// permission to download, missing files throw modelMissing before any status is published, and
// files that do not load throw loadFailed.
void ParakeetEngine::load(bool d) {
  const fs::path root = modelsRoot();
  const bool complete = downloaded_(root / speech_files::completenessName);
  if (!complete && !d) throw ParakeetFailure::modelMissing();

  if (complete) {
    set(SpeechPackStatus::loading(0));
    // A marker beside a complete model means an asset pack still takes up space that the installed
    // copy no longer needs.
    if (delivery_ && asset_pack_marker::read(modelsRoot())) releaseAssetPack(*delivery_, modelsRoot());
    try {
      storeRecogniser(localLoad_(runtimeModelFolder()));
      set(SpeechPackStatus::ready());
      return;
    } catch (...) {
      auto error = std::current_exception();
      noteFailure("Sprachpaket: vorhandene Dateien ließen sich nicht laden", error);
      if (!d) {
        set(SpeechPackStatus::notLoaded());
        throw ParakeetFailure::loadFailed(describe(error));
      }
      // A broken copy on disk: fetch it again, without the free-space gate.
    }
  } else {
    std::int64_t freeMB = downloadFreeSpaceMB();
    // Zero means the free space is unknown and lets the download try. With 1800 required, a
    // reading of 1799 is refused and 1800 passes.
    if (freeMB >= 1 && freeMB < requiredFreeMB) {
      set(SpeechPackStatus::failed(0));
      throw ParakeetFailure::notEnoughSpace(requiredFreeMB, freeMB);
    }
  }

  set(SpeechPackStatus::loading(0));
  setHint(SpeechPackHint::none);
  try {
    const fs::path target = modelsRoot();
    try {
      AppConfig::ensureFolder(target, 0755);  // the app-group container itself with 0700
    } catch (const murvel::FileError&) {
    }
    // Creates what ensureFolder could not, or throws; being inside the try, that failure is
    // published as a failed status too.
    fs::create_directories(target);
    markExcludedFromBackup(target);
    if (source_.kind() == SpeechPackSource::Kind::huggingFace)
      downloadFromHuggingFace(target / speech_files::completenessName);
    else
      downloadFromApple(target);
  } catch (...) {
    auto error = std::current_exception();
    const SpeechPackStatus now = status();
    // Keeps the progress reached, so a download that breaks at 0.4 is published as failed(0.4) and
    // not as failed(0).
    const double p = now.kind() == SpeechPackStatus::Kind::loading ? now.progress().value_or(0) : 0;
    try {
      std::rethrow_exception(error);
    } catch (const ParakeetFailure& f) {
      // The hint goes out before the failed status, so an observer of the status can already read
      // the matching hint.
      setHint(f.is<ParakeetFailure::Unavailable>() ? SpeechPackHint::unavailable : SpeechPackHint::none);
      set(SpeechPackStatus::failed(p));
      throw;
    } catch (...) {
      setHint(SpeechPackHint::none);
      set(SpeechPackStatus::failed(p));
      throw ParakeetFailure::downloadFailed(describe(error));
    }
  }
  // Both download paths have stored their recogniser by now, which is what allows ready to be
  // published next.
  setHint(SpeechPackHint::none);
  set(SpeechPackStatus::ready());
}

void ParakeetEngine::applyProgress(double x, double scale) {
  // NaN compares false with everything, so it would slip past the check against going backwards.
  if (std::isnan(x)) return;
  setIf([&](const SpeechPackStatus& s) -> std::optional<SpeechPackStatus> {
    if (s.kind() != SpeechPackStatus::Kind::loading) return std::nullopt;
    double p = s.progress().value_or(0);
    // At scale 1.0 the value passes unchanged; otherwise it is clamped to 0..1 and scaled. With
    // 0.95, x = 0.5 gives 0.475 and x = 2 gives 0.95.
    double v = scale == 1.0 ? x : (x <= 0 ? 0 : std::min(x, 1.0) * scale);
    // Progress does not run backwards: after 0.475 a late report of 0.3 is dropped.
    if (std::isnan(p) || v < p) return std::nullopt;
    return SpeechPackStatus::loading(v);
  });
}

void ParakeetEngine::downloadFromHuggingFace(const fs::path& folder) {
  // The registry is set before the network opens, so the download asks the chosen source from its
  // first request.
  apply(source_);
  network_(true);
  try {
    fs::create_directories(folder);
  } catch (...) {
    // Each way out of this function turns the network off again, since the constructor's rule is
    // that it stays off outside a download.
    network_(false);
    throw;
  }
  try {
    RecogniserPtr r = runtimeLoad_(folder, [this](double x) { applyProgress(x, 1.0); });
    storeRecogniser(std::move(r));
  } catch (...) {
    network_(false);
    throw;
  }
  network_(false);
}

// ---- transcription ----

std::optional<std::string> ParakeetEngine::transcribe(const std::vector<float>& samples,
                                                     const std::string& languageCode) {
  RecogniserPtr recogniser;
  {
    std::lock_guard lock(mutex_);
    if (!status_.isReady()) return std::nullopt;
    // Taken under the lock together with the status check; from here on the call works with this
    // recogniser even if manager_ is replaced.
    recogniser = manager_;
  }
  // Ready without a recogniser is the state releaseMemory leaves behind: the files are still there
  // and are loaded again on demand.
  if (!recogniser) {
    waitForMigration();
    if (allowsDownload_) {
      if (!downloaded_(modelsRoot() / speech_files::completenessName)) {
        set(SpeechPackStatus::notLoaded());
        throw ParakeetFailure::modelMissing();
      }
      try {
        recogniser = localLoad_(runtimeModelFolder());
      } catch (...) {
        noteFailure("Sprachpaket: Neuladen nach Speicherwarnung gescheitert", std::current_exception());
        set(SpeechPackStatus::notLoaded());
        throw;
      }
      storeRecogniser(recogniser);
    } else {
      // A joined load can succeed and still leave manager_ empty, when releaseMemory asked for a
      // release after it. One more attempt covers that; after two the call gives no text.
      for (int attempt = 0; attempt < 2 && !recogniser; ++attempt) {
        loadLocalCoordinated();
        std::lock_guard lock(mutex_);
        recogniser = manager_;
      }
    }
    if (!recogniser) return std::nullopt;
  }

  const size_t n = samples.size();
  // At 16 kHz, 4000 samples are a quarter of a second; anything shorter gives no text.
  if (n < 4000) return std::nullopt;
  std::vector<float> input;
  if (n < 16000) {
    // Input under one second is filled up to 16000 samples with silence in front: 6000 samples get
    // 10000 zeros before them.
    input.assign(16000 - n, 0.0f);
    input.insert(input.end(), samples.begin(), samples.end());
  } else {
    input = samples;
  }
  // A fresh decoder state for each call, so nothing carries over from the previous recording.
  DecoderState state{recogniser->decoderLayerCount()};
  std::string text = recogniser->transcribe(input, state, languageHint(languageCode));
  return murvel::text::trimmed(text);
}

// ---- release, deletion, launch clean-up ----

void ParakeetEngine::releaseMemory() {
  RecogniserPtr toFree;
  {
    std::lock_guard lock(mutex_);
    // A running load has not stored its recogniser yet, so the request is left for it in the flag;
    // runLocalLoad checks it at its end.
    if (loadTask_) releaseAfterLoad_ = true;
    toFree = std::move(manager_);
  }
  // The status is left at ready on purpose of the reload in transcribe; cleanup runs after the
  // lock is gone.
  if (toFree) toFree->cleanup();
}

void ParakeetEngine::deleteModel() {
  waitForMigration();
  const fs::path root = modelsRoot();
  // The recogniser and the ready status go first, so that no new transcription starts from files
  // about to vanish.
  storeRecogniser(nullptr);
  set(SpeechPackStatus::notLoaded());
  if (delivery_ && asset_pack_marker::read(root)) releaseAssetPack(*delivery_, root);
  setHint(SpeechPackHint::none);
  std::error_code ec;
  // symlink_status does not follow links, so a root that is a dangling link still counts as
  // present. A missing root means there is nothing left to delete.
  if (!fs::exists(fs::symlink_status(root, ec))) return;
  // Only the product's own folders are ever removed whole; a root elsewhere may hold
  // other programs' files.
  const fs::path product = AppConfig::applicationSupport() / std::string(AppConfig::fallbackFolderName());
  auto group = AppConfig::appGroupContainer();
  if (!murvel::isInside(product, root) && !(group && murvel::isInside(*group, root)))
    throw std::filesystem::filesystem_error("models root is not the product's own", root,
                                            std::make_error_code(std::errc::operation_not_permitted));
  fs::remove_all(root);
}

void ParakeetEngine::cleanUpAtLaunch() {
  waitForMigration();
  const fs::path root = modelsRoot();
  ParakeetModelStore::removeAssetPackStaging(root);
  if (!delivery_) return;
  auto marker = asset_pack_marker::read(root);
  if (!marker) return;
  // A release marker stands for a removal that did not finish; with a complete model the pack is
  // not needed either. A running marker without a complete model stays, and hasPartialDownload
  // goes on reporting it.
  if (*marker == AssetPackMarker::release || downloaded_(root / speech_files::completenessName))
    releaseAssetPack(*delivery_, root);
}

// ---- statics ----

fs::path ParakeetEngine::defaultModelsRoot() {
  return ParakeetModelStore::live([](const fs::path& root) {
           auto r = runtime();
           return r && r->isComplete(root / speech_files::completenessName);
         })
      .activeRoot();
}

bool ParakeetEngine::isDownloaded() {
  auto r = runtime();
  return r && r->isComplete(modelDirectory());
}

std::int64_t ParakeetEngine::freeSpaceMB(const fs::path& folder) {
  // The folder may not exist yet: ask the nearest ancestor that does.
  fs::path at = folder;
  std::error_code ec;
  // Climbs until a folder exists. A relative path can end up empty and gives 0; at the file system
  // root the parent equals the path itself, which ends the loop.
  while (!at.empty() && !fs::exists(at, ec)) {
    fs::path parent = at.parent_path();
    if (parent == at) break;
    at = parent;
  }
  struct statvfs st {};
  if (at.empty() || ::statvfs(at.c_str(), &st) != 0) return 0;
  // Counts the blocks open to unprivileged users, in decimal megabytes rounded down: 500000 blocks
  // of 4096 bytes give 2048.
  return static_cast<std::int64_t>(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / 1000000ULL);
}

namespace {
std::mutex& probeLock() {
  static std::mutex m;
  return m;
}
std::function<std::int64_t(const fs::path&)>& probeSlot() {
  static std::function<std::int64_t(const fs::path&)> p;
  return p;
}
}  // namespace

void ParakeetEngine::setFreeSpaceProbe(std::function<std::int64_t(const fs::path&)> probe) {
  std::lock_guard lock(probeLock());
  probeSlot() = std::move(probe);
}

namespace {
std::int64_t measuredFreeSpaceMB(const fs::path& folder) {
  std::function<std::int64_t(const fs::path&)> probe;
  {
    std::lock_guard lock(probeLock());
    // Copied out so that the probe runs without the lock and may itself take long or install
    // another probe.
    probe = probeSlot();
  }
  return probe ? probe(folder) : ParakeetEngine::freeSpaceMB(folder);
}
}  // namespace

std::int64_t ParakeetEngine::freeSpaceMB() { return measuredFreeSpaceMB(AppConfig::applicationSupport()); }

std::int64_t ParakeetEngine::downloadFreeSpaceMB() const {
  // Measured where the bytes land: a hub download fills the runtime's cache, which may
  // be on another disk than the models root.
  const fs::path root = modelsRoot();
  fs::path where = root;
  if (source_.kind() == SpeechPackSource::Kind::huggingFace)
    if (auto r = runtime()) where = r->downloadStorage(root / speech_files::completenessName);
  return measuredFreeSpaceMB(where);
}

void ParakeetEngine::runtimeNetwork(bool allowed) {
  // The runtime's switch is the opposite way round, hence the negation; without a runtime there is
  // nothing to switch.
  if (auto r = runtime()) r->setOffline(!allowed);
}

void ParakeetEngine::apply(const SpeechPackSource& source) {
  if (auto r = runtime()) r->applyRegistry(source.runtimeRegistry());
}

RecogniserPtr ParakeetEngine::loadFromDisk(const fs::path& folder) {
  auto r = requireRuntime();
  // Completeness is judged on the sibling folder under the same root, not on the folder that is
  // loaded, so both names must lie side by side.
  if (!r->isComplete(folder.parent_path() / speech_files::completenessName)) throw ParakeetFailure::modelMissing();
  return r->loadFromFolder(folder);
}

RecogniserPtr ParakeetEngine::loadWithRuntime(const fs::path& path, const ProgressCallback& progress) {
  return requireRuntime()->downloadAndLoad(path, progress);
}

}  // namespace quorvin
