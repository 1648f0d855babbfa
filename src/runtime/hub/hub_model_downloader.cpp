#include "runtime/hub/hub_model_downloader.h"

#include "base/atomic_file.h"

namespace murvel::hub {

namespace fs = std::filesystem;

void HubModelDownloader::cancel() {
  std::lock_guard lock(mutex_);
  stop_.request_stop();
}

void HubModelDownloader::download(const asr::DownloadRequest& request, const std::function<void(double)>& progress) {
  std::stop_token stop;
  {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested()) stop_ = std::stop_source();
    stop = stop_.get_token();
  }
  HubConfig config = config_;
  if (!request.baseUrl.empty()) config.endpoint = request.baseUrl;
  HubClient client(config);
  for (const auto& file : request.files)
    if (!isSafeRelativePath(file)) throw HubError(HubError::Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + file);

  SnapshotRequest snapshot;
  snapshot.repository = request.repository;
  snapshot.revision = request.revision.empty() ? "main" : request.revision;
  for (const auto& file : request.files) snapshot.patterns.push_back(file);
  for (const auto& [file, pin] : request.pins) snapshot.pins[file] = {pin.size, pin.sha256};
  fs::path folder = client.snapshot(snapshot, progress, stop);

  std::error_code ec;
  fs::create_directories(request.destinationFolder, ec);
  if (ec) throw HubError(HubError::Kind::io, "Modellordner kann nicht angelegt werden: " + ec.message());
  for (const auto& file : request.files) {
    // The blob itself; an entry that leads out of the repository's folder is refused
    // before anything of it is read.
    const std::string commit = folder.filename().string();
    const std::optional<fs::path> resolved = client.cache().resolvedSnapshotFile(request.repository, commit, file);
    if (!resolved) throw HubError(HubError::Kind::notFound, "Nicht gefunden: " + file);
    const fs::path& source = *resolved;
    if (auto pin = request.pins.find(file); pin != request.pins.end()) {
      // The cache may hold a blob that another program wrote or that was damaged since:
      // the content itself must match the pin before it is linked into the model folder.
      std::uint64_t size = fs::file_size(source, ec);
      if (ec || size != pin->second.size || sha256OfFile(source, stop) != pin->second.sha256) {
        // Only a blob of the repository's own goes; whatever else the entry names stays.
        if (client.cache().isOwnBlob(request.repository, source)) fs::remove(source, ec);
        throw HubError(HubError::Kind::integrity, "Die heruntergeladene Datei " + file +
                                                      " stimmt nicht mit der geprüften Version überein (Größe oder "
                                                      "Prüfsumme) und wurde nicht übernommen.");
      }
    }
    fs::path target = request.destinationFolder / fs::path(file).filename();
    if (!isInside(request.destinationFolder, target))
      throw HubError(HubError::Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + file);
    fs::path temporary = target;
    temporary += ".link-tmp";
    fs::remove(temporary, ec);
    fs::create_symlink(source, temporary, ec);
    if (!ec) fs::rename(temporary, target, ec);
    if (ec) {
      fs::remove(temporary, ec);
      throw HubError(HubError::Kind::io, "Modelldatei kann nicht abgelegt werden: " + ec.message());
    }
  }
}

}  // namespace murvel::hub
