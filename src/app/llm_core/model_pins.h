// Trust on first use for the language models, whose files the hub publishes without a
// pin: the first copy of an engine file that passes records its commit, size and sha256
// in $XDG_DATA_HOME/Murvel/"model-pins.json", and every later download or cached copy
// must match it. A file already checked is remembered by (path, size, mtime, inode), so
// a later load does not read gigabytes again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "app/llm_core/engine_models.h"
#include "runtime/hub/hub_client.h"

namespace murvel::llmcore {

struct ModelPin {
  std::string commit;  // the snapshot the first copy came from; empty for a file placed by hand
  std::uint64_t size = 0;
  std::string sha256;
};

class ModelPins {
public:
  explicit ModelPins(std::filesystem::path record);

  const std::filesystem::path& record() const { return record_; }

  // The pin recorded for the engine's file, if any (an unreadable record holds none).
  std::optional<ModelPin> pin(const EngineModel& model) const;

  // Holds `file` (links followed) to the engine's pin, or records it as the pin when there
  // is none yet (a first copy must have the size the engine names, where it names one); a
  // missing file is left to the load to report. Throws HubError(integrity) with a German message when it
  // differs, HubError(io) when it cannot be read, HubError(cancelled) when `stop` fires.
  void check(const EngineModel& model, const std::filesystem::path& file, const std::string& commit,
             std::stop_token stop = {});

  // Times a file's content was hashed by this object (for tests and the log).
  int hashes() const { return hashes_; }

private:
  std::filesystem::path record_;
  mutable std::mutex mutex_;
  int hashes_ = 0;
};

}  // namespace murvel::llmcore
