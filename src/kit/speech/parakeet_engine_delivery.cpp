// The engine's asset-pack path, the move into the app-group container and the
// bookkeeping statics around them.
#include <future>
#include <thread>

#include "base/atomic_file.h"
#include "base/json.h"
#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/network_failure.h"
#include "kit/speech/parakeet_engine.h"

namespace quorvin {

namespace fs = std::filesystem;

namespace {

// Runs `work` on a thread of its own and waits for it: long file work stays off
// threads that others may be waiting on, and a failure comes back to the caller.
template <class F>
auto runDetached(F work) {
  // get() waits for the thread and rethrows its exception here, so work may capture the caller's
  // locals by reference.
  auto future = std::async(std::launch::async, std::move(work));
  return future.get();
}

// A missing or unreadable folder counts as empty, because the error code replaces the exception.
bool hasEntries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

// The type name without its namespace ("filesystem_error" for std::filesystem::filesystem_error).
std::string bareTypeName(const std::exception_ptr& error) {
  std::string full = Diagnostics::errorType(error);
  auto at = full.find_last_of(".:");
  return at == std::string::npos ? full : full.substr(at + 1);
}

}  // namespace

// Fetches the pack, copies it into the root, gives the pack's space back and loads the copy.
// Failure codes A1, A2 and A3 tell which of fetching, copying and loading failed. Apart from
// network trouble, failures of these steps leave as unavailable, which load turns into the
// unavailable hint.
void ParakeetEngine::downloadFromApple(const fs::path& root) {
  if (!delivery_) throw ParakeetFailure::unavailable("Keine Auslieferung für das Asset Pack");
  SpeechPackFailureCode::clear();
  ParakeetModelStore::removeAssetPackStaging(root);
  // Written before the delivery starts, so an interrupted fetch is still recognisable after a
  // restart.
  asset_pack_marker::write(AssetPackMarker::running, root);

  try {
    delivery_->ensureLocal([this](SpeechPackDeliveryUpdate u) {
      // Updates that arrive once loading is over must not change the hint or the progress any
      // more.
      if (status().kind() != SpeechPackStatus::Kind::loading) return;
      switch (u.kind) {
        case SpeechPackDeliveryUpdate::Kind::paused: setHint(SpeechPackHint::paused); break;
        case SpeechPackDeliveryUpdate::Kind::resumed: setHint(SpeechPackHint::none); break;
        case SpeechPackDeliveryUpdate::Kind::progress:
          setHint(SpeechPackHint::none);
          // Delivery fills the bar up to 0.95, so a pack half fetched shows 0.475; the rest is
          // left for copying and releasing.
          applyProgress(u.fraction, 0.95);
          break;
      }
    });
  } catch (...) {
    auto error = std::current_exception();
    // A network failure keeps the running marker, so hasPartialDownload still reports a download
    // that can be taken up again. Other failures remove the marker.
    if (isNetworkFailure(error)) throw ParakeetFailure::downloadFailed(describe(error));
    asset_pack_marker::remove(root);
    noteFailure("Sprachpaket: Apple nicht verfügbar", error);
    SpeechPackFailureCode::record(SpeechPackFailureCode::make("A1", error));
    throw ParakeetFailure::unavailable(describe(error));
  }

  setHint(SpeechPackHint::none);
  try {
    fs::path folder = delivery_->modelFolder();
    // install_ gets references to locals of this function, which is sound because runDetached
    // waits for it.
    runDetached([&] { install_(folder, root); });
  } catch (...) {
    auto error = std::current_exception();
    noteFailure("Sprachpaket: Kopie aus dem Asset Pack gescheitert", error);
    SpeechPackFailureCode::record(SpeechPackFailureCode::make("A2", error));
    // The pack is of no use after a failed copy. Marking it for release first lets a later launch
    // finish the removal if it does not succeed here.
    asset_pack_marker::write(AssetPackMarker::release, root);
    releaseAssetPack(*delivery_, root);
    throw ParakeetFailure::unavailable(describe(error));
  }

  // Raises the progress to v, but leaves it alone if it is already higher or the status is no
  // longer loading.
  auto raiseTo = [this](double v) {
    setIf([v](const SpeechPackStatus& s) -> std::optional<SpeechPackStatus> {
      if (s.kind() == SpeechPackStatus::Kind::loading && s.progress().value_or(0) <= v)
        return SpeechPackStatus::loading(v);
      return std::nullopt;
    });
  };
  raiseTo(0.97);
  // The copy is in place, so the marker changes from running to release before the pack goes; a
  // stop in between is picked up by cleanUpAtLaunch.
  asset_pack_marker::write(AssetPackMarker::release, root);
  releaseAssetPack(*delivery_, root);
  raiseTo(0.98);

  try {
    // Loads from the copy under root, since the pack itself has been given up by now. load
    // publishes ready after this returns.
    storeRecogniser(localLoad_(root / speech_files::modelFolderName));
  } catch (...) {
    auto error = std::current_exception();
    noteFailure("Sprachpaket: Kopie ließ sich nicht laden", error);
    SpeechPackFailureCode::record(SpeechPackFailureCode::make("A3", error));
    throw ParakeetFailure::unavailable(describe(error));
  }
}

// The marker goes last: if removing the pack throws, it stays, and load, deleteModel or
// cleanUpAtLaunch can try again. A failure is noted and not passed on, as the model works without
// the space being freed.
void ParakeetEngine::releaseAssetPack(SpeechPackDelivery& delivery, const fs::path& root) {
  try {
    delivery.remove();
    asset_pack_marker::remove(root);
  } catch (...) {
    noteFailure("Sprachpaket: Platz des Asset Packs nicht freigegeben", std::current_exception());
  }
}

void ParakeetEngine::installLive(const fs::path& packFolder, const fs::path& root) {
  ParakeetModelStore store(root, root, [](const fs::path& r) {
    auto rt = runtime();
    return rt && rt->isComplete(r / speech_files::completenessName);
  });
  store.installFromAssetPack(packFolder, root);
}

// A finished model is never partial. A hub download shows itself by files in either model folder,
// an asset pack by its running marker, because its data lies outside the root until it is copied.
bool ParakeetEngine::hasPartialDownload(const fs::path& root, const SpeechPackSource& source, bool isDownloaded) {
  if (isDownloaded) return false;
  if (source.kind() == SpeechPackSource::Kind::huggingFace)
    return hasEntries(root / speech_files::completenessName) || hasEntries(root / speech_files::modelFolderName);
  return asset_pack_marker::read(root) == AssetPackMarker::running;
}

bool ParakeetEngine::hasPartialDownload() {
  return hasPartialDownload(defaultModelsRoot(), AppConfig::speechPackSource(), isDownloaded());
}

// ---- moving the model ----

void ParakeetEngine::waitForMigration() {
  // Loops because another move may have been claimed while this thread waited for the previous
  // one; it returns once the slot is seen empty.
  for (;;) {
    std::shared_ptr<Move> t;
    {
      std::lock_guard lock(mutex_);
      t = migrationTask_;
    }
    if (!t) return;
    t->done.wait();
    std::lock_guard lock(mutex_);
    // The comparison keeps a waiter that wakes late from clearing a newer move.
    if (migrationTask_ == t) migrationTask_.reset();
  }
}

std::optional<ParakeetModelStore::MoveOutcome> ParakeetEngine::migrate(
    const std::function<std::optional<ParakeetModelStore::MoveOutcome>()>& move) {
  std::shared_ptr<Move> mine;
  std::shared_ptr<std::promise<std::optional<ParakeetModelStore::MoveOutcome>>> promise;
  // Waiting and claiming happen under one lock, so two moves can never overlap.
  for (;;) {
    std::shared_ptr<Move> running;
    {
      std::lock_guard lock(mutex_);
      // An empty slot is claimed under the lock that found it empty; otherwise the thread waits
      // for the running move and tries again.
      if (!migrationTask_) {
        promise = std::make_shared<std::promise<std::optional<ParakeetModelStore::MoveOutcome>>>();
        mine = std::make_shared<Move>(Move{promise->get_future().share()});
        migrationTask_ = mine;
        break;
      }
      running = migrationTask_;
    }
    running->done.wait();
    std::lock_guard lock(mutex_);
    if (migrationTask_ == running) migrationTask_.reset();
  }
  std::optional<ParakeetModelStore::MoveOutcome> result;
  try {
    result = runDetached(move);
  } catch (...) {
    // The move's own callback reports its failures; nothing escapes a move.
  }
  // Waiters are released before the slot is cleared, so they may still find this finished move
  // there; that is why they clear it themselves. A move that threw gives them an empty result.
  promise->set_value(result);
  {
    std::lock_guard lock(mutex_);
    if (migrationTask_ == mine) migrationTask_.reset();
  }
  return result;
}

std::optional<ParakeetModelStore::MoveOutcome> ParakeetEngine::migrateToGroupIfNeeded(const ParakeetModelStore& store,
                                                                                     std::int64_t freeSpaceMB) {
  // Runs through migrate, so loads and deletions that call waitForMigration hold off until the
  // files have settled. Moved and postponed are noted, other outcomes are returned without a note,
  // and an exception becomes an empty result.
  return migrate([store, freeSpaceMB]() -> std::optional<ParakeetModelStore::MoveOutcome> {
    try {
      auto outcome = store.moveToGroupIfNeeded(freeSpaceMB);
      if (outcome.kind == ParakeetModelStore::MoveOutcome::Kind::moved) {
        Diagnostics::note("Parakeet-Umzug: fertig");
      } else if (outcome.kind == ParakeetModelStore::MoveOutcome::Kind::postponed) {
        Diagnostics::note("Parakeet-Umzug: verschoben, " + std::to_string(outcome.freeMB) + " MB frei");
      }
      return outcome;
    } catch (...) {
      Diagnostics::note("Parakeet-Umzug: fehlgeschlagen (" + bareTypeName(std::current_exception()) + ")");
      return std::nullopt;
    }
  });
}

// ---- after an update ----

void ParakeetEngine::pruneCompiledModelCacheAfterUpdate(const fs::path& defaultsFile) {
  // Linux keeps no compiled-model cache for us; the fingerprint bookkeeping stays, so a
  // runtime that adds one later prunes it once per build.
  const std::string fingerprint = AppConfig::version() + "-" + AppConfig::build();
  // Stays an empty object if the file is missing, unreadable or holds something other than an
  // object; otherwise the other keys are kept when the file is written back.
  murvel::json::Json defaults = murvel::json::Json::object();
  try {
    if (auto text = murvel::readFile(defaultsFile, 1 << 20)) {
      auto parsed = murvel::json::parse(*text);
      if (parsed.is_object()) defaults = parsed;
    }
  } catch (const std::exception&) {
  }
  auto it = defaults.find("compiledModelCacheVersion");
  // Version and build together form the key: "2.1" and "40" give "2.1-40", so a new build alone is
  // enough to write again.
  if (it != defaults.end() && it->is_string() && it->get<std::string>() == fingerprint) return;
  defaults["compiledModelCacheVersion"] = fingerprint;
  try {
    std::error_code ec;
    fs::create_directories(defaultsFile.parent_path(), ec);
    // A failed write is ignored; the stored fingerprint then still differs, and the next call
    // tries again.
    murvel::writeFileAtomically(defaultsFile, murvel::json::dump(defaults));
  } catch (const std::exception&) {
  }
}

}  // namespace quorvin
