// The speech runtime's model downloader on the hub client: files come into the shared
// hub cache and appear in the destination folder as links to it.
#pragma once

#include <mutex>

#include "runtime/asr/speech_runtime.h"
#include "runtime/hub/hub_client.h"

namespace murvel::hub {

class HubModelDownloader : public asr::ModelDownloader {
public:
  // `config.endpoint` is replaced by each request's base address when that is set.
  explicit HubModelDownloader(HubConfig config = {}) : config_(std::move(config)) {}

  // Throws HubError (its kind tells the cause) for every failure.
  void download(const asr::DownloadRequest& request, const std::function<void(double)>& progress) override;

  // The hub cache: the files land there and the destination only links to them.
  std::optional<std::filesystem::path> storageFolder() const override {
    return config_.cacheFolder.empty() ? defaultCacheFolder() : config_.cacheFolder;
  }

  // Stops the running download (any thread); it then ends with HubError(cancelled).
  // The next download starts afresh.
  void cancel();

private:
  HubConfig config_;
  std::mutex mutex_;
  std::stop_source stop_;
};

}  // namespace murvel::hub
