// Bringing a snapshot's blobs into the hub cache: each one resumed from its partial file,
// checked against its listed size and digest and moved into place, several in parallel,
// with the progress of the whole snapshot. Internal to the hub client.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/hub/hub_client.h"

namespace murvel::hub {

// Progress of the whole snapshot, shared by the download threads.
class SnapshotProgress {
public:
  SnapshotProgress(const ProgressCallback& cb, std::uint64_t total) : cb_(cb), total_(total) {}
  void add(std::int64_t bytes);
  // Reports the fraction when it rose by more than a thousandth; `force`: when it rose
  // at all, or when nothing was reported yet.
  void report(bool force);

private:
  const ProgressCallback& cb_;
  std::uint64_t total_;
  std::atomic<std::int64_t> done_{0};
  std::mutex mutex_;
  double last_ = -1;
};

// Where the blobs of one snapshot come from and go to.
struct BlobSource {
  const HubCache& cache;
  const std::string& endpoint;
  const HubConfig& config;
  const std::string& repository;
  const std::string& commit;
};

// Fetches files[i] for every i of `missing` on up to config.maxParallel threads; the first
// failure stops the others and is rethrown.
void fetchBlobs(const BlobSource& source, const std::vector<RepoFile>& files, const std::vector<std::size_t>& missing,
                SnapshotProgress& meter, std::stop_token stop);

}  // namespace murvel::hub
