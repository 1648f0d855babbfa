#include "runtime/hub/hub_client.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <openssl/evp.h>

#include "base/json.h"
#include "runtime/hub/hub_http.h"

namespace murvel::hub {

namespace fs = std::filesystem;
using Kind = HubError::Kind;

namespace {

bool truthy(const char* v) {
  if (v == nullptr) return false;
  std::string s(v);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s == "1" || s == "true" || s == "yes" || s == "on";
}

std::uint64_t statvfsFree(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// sha256 of the content, or git's sha1 of "blob <size>\0" + content.
class Digest {
public:
  Digest(bool git, std::uint64_t size) : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    EVP_DigestInit_ex(ctx_.get(), git ? EVP_sha1() : EVP_sha256(), nullptr);
    if (git) {
      std::string header = "blob " + std::to_string(size);
      EVP_DigestUpdate(ctx_.get(), header.data(), header.size() + 1);  // with the NUL
    }
  }
  void update(const void* d, std::size_t n) { EVP_DigestUpdate(ctx_.get(), d, n); }
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx_.get(), out, &n);
    return hex(out, n);
  }

private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Progress of the whole snapshot, shared by the download threads.
class Progress {
public:
  Progress(const ProgressCallback& cb, std::uint64_t total) : cb_(cb), total_(total) {}
  void add(std::int64_t bytes) {
    done_ += bytes;
    report(false);
  }
  void report(bool force) {
    if (!cb_) return;
    double f = total_ == 0 ? 1.0 : std::clamp(static_cast<double>(done_.load()) / static_cast<double>(total_), 0.0, 1.0);
    std::lock_guard lock(mutex_);
    if (f > last_ + 0.001 || (force && f > last_) || (force && last_ < 0)) {
      last_ = f;
      cb_(f);
    }
  }

private:
  const ProgressCallback& cb_;
  std::uint64_t total_;
  std::atomic<std::int64_t> done_{0};
  std::mutex mutex_;
  double last_ = -1;
};

// An exclusive advisory lock on a blob's lock file, so two programs never write the
// same partial file at once.
class BlobLock {
public:
  BlobLock(const fs::path& path, std::stop_token stop) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw HubError(Kind::io, "Sperrdatei im Modell-Cache kann nicht angelegt werden.");
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (stop.stop_requested()) {
        ::close(fd_);
        throw HubError(Kind::cancelled, "Download abgebrochen.");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~BlobLock() { ::close(fd_); }
  BlobLock(const BlobLock&) = delete;
  BlobLock& operator=(const BlobLock&) = delete;

private:
  int fd_ = -1;
};

struct Transfer {
  FILE* file = nullptr;
  Digest* digest = nullptr;
  Progress* progress = nullptr;
  std::uint64_t offset = 0;  // bytes in the file before this request
  std::uint64_t written = 0;
  std::uint64_t expected = 0;
  long status = 0;
  CURL* curl = nullptr;
  std::string errorBody;
  int writeErrno = 0;
  bool restarted = false;
  const std::stop_token* stop = nullptr;
  std::atomic<bool>* failed = nullptr;
};

std::size_t writeBlob(char* data, std::size_t size, std::size_t count, void* target) {
  auto* t = static_cast<Transfer*>(target);
  std::size_t n = size * count;
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status != 200 && t->status != 206) {
    if (t->errorBody.size() < 4096) t->errorBody.append(data, std::min<std::size_t>(n, 4096));
    return n;
  }
  if (t->status == 200 && t->offset > 0 && !t->restarted) {
    // The server ignored the range: start the file again.
    t->restarted = true;
    if (::ftruncate(::fileno(t->file), 0) != 0 || std::fseek(t->file, 0, SEEK_SET) != 0) {
      t->writeErrno = errno;
      return 0;
    }
    t->progress->add(-static_cast<std::int64_t>(t->offset));
    t->offset = 0;
    return 0;  // restart cleanly: the digest must begin from nothing
  }
  if (t->offset + t->written + n > t->expected) {
    t->writeErrno = EFBIG;
    return 0;
  }
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeErrno = errno ? errno : EIO;
    return 0;
  }
  t->digest->update(data, n);
  t->written += n;
  t->progress->add(static_cast<std::int64_t>(n));
  return n;
}

int transferStop(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(target);
  return (t->stop->stop_requested() || t->failed->load()) ? 1 : 0;
}

// A size from the hub's listing; a negative one would wrap into a huge file.
std::uint64_t listedSize(const json::Json& v, std::string_view what) {
  std::int64_t n = json::asInt(v, what);
  if (n < 0) throw std::out_of_range("negative size");
  return static_cast<std::uint64_t>(n);
}

HubError writeError(int err, const fs::path& path) {
  if (err == ENOSPC || err == EDQUOT)
    return HubError(Kind::diskFull, "Nicht genug freier Speicherplatz für das Modell.");
  return HubError(Kind::io, "Datei im Modell-Cache kann nicht geschrieben werden: " + path.filename().string() +
                                " (" + std::strerror(err) + ")");
}

}  // namespace

std::string sha256OfFile(const fs::path& file, std::stop_token stop) {
  std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) throw HubError(Kind::io, "Modelldatei kann nicht gelesen werden: " + file.filename().string());
  Digest digest(false, 0);
  std::vector<char> buf(1 << 20);
  for (;;) {
    if (stop.stop_requested()) throw HubError(Kind::cancelled, "Download abgebrochen.");
    std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n > 0) digest.update(buf.data(), n);
    if (n < buf.size()) {
      if (std::ferror(in.get()))
        throw HubError(Kind::io, "Modelldatei kann nicht gelesen werden: " + file.filename().string());
      break;
    }
  }
  return digest.finish();
}

HubClient::HubClient(HubConfig config) : config_(std::move(config)) {
  endpoint_ = config_.endpoint;
  if (endpoint_.empty()) {
    const char* env = std::getenv("HF_ENDPOINT");
    endpoint_ = env && *env ? env : "https://huggingface.co";
  }
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
  offline_ = config_.offline.value_or(truthy(std::getenv("HF_HUB_OFFLINE")));
  cache_ = HubCache(config_.cacheFolder.empty() ? defaultCacheFolder() : config_.cacheFolder);
  if (!config_.freeSpace) config_.freeSpace = &statvfsFree;
  config_.maxParallel = std::clamp(config_.maxParallel, 1, 8);
  config_.attemptsPerFile = std::max(1, config_.attemptsPerFile);
}

bool HubClient::matches(const std::vector<std::string>& patterns, const std::string& path) {
  if (patterns.empty()) return true;
  for (const auto& p : patterns)
    if (::fnmatch(p.c_str(), path.c_str(), 0) == 0) return true;
  return false;
}

HubClient::Listing HubClient::listing(const std::string& repository, const std::string& revision,
                                      std::stop_token stop) const {
  http::Options o{config_.connectTimeoutSeconds, config_.stallSeconds, endpoint_.rfind("https:", 0) == 0};
  Listing out;
  std::string what = "das Modell " + repository;
  auto rev = http::get(endpoint_ + "/api/models/" + repository + "/revision/" + http::escapePath(revision), o, stop,
                       16u << 20);
  if (rev.status != 200) throw http::statusError(rev.status, rev.headers["x-error-code"], what);
  try {
    auto doc = json::parse(rev.body);
    out.commit = json::asString(json::asObject(doc, "revision").at("sha"), "sha");
  } catch (const std::exception&) {
    throw HubError(Kind::server, "Unlesbare Antwort des Modell-Servers für " + what);
  }
  if (!isValidRevision(out.commit)) throw HubError(Kind::server, "Unlesbare Antwort des Modell-Servers für " + what);

  std::string url = endpoint_ + "/api/models/" + repository + "/tree/" + out.commit + "?recursive=true";
  for (int page = 0; !url.empty() && page < 1000; ++page) {
    auto r = http::get(url, o, stop, 64u << 20);
    if (r.status != 200) throw http::statusError(r.status, r.headers["x-error-code"], what);
    try {
      auto doc = json::parse(r.body);
      for (const auto& e : json::asArray(doc, "tree")) {
        if (json::asString(e.at("type"), "type") != "file") continue;
        RepoFile f;
        f.path = json::asString(e.at("path"), "path");
        f.size = listedSize(e.at("size"), "size");
        if (auto* oid = json::find(e, "oid")) f.gitOid = json::asString(*oid, "oid");
        if (auto* lfs = json::find(e, "lfs")) {
          f.sha256 = json::asString(lfs->at("oid"), "lfs.oid");
          if (auto* s = json::find(*lfs, "size")) f.size = listedSize(*s, "lfs.size");
        }
        if (out.files.size() >= config_.maxListedFiles) throw std::length_error("too many files");
        out.files.push_back(std::move(f));
      }
    } catch (const std::exception&) {
      throw HubError(Kind::server, "Unlesbare Dateiliste des Modell-Servers für " + what);
    }
    // Further pages come as Link: <url>; rel="next", on the same server only.
    url.clear();
    auto link = r.headers["link"];
    auto lt = link.find('<'), gt = link.find('>');
    if (lt != std::string::npos && gt != std::string::npos && link.find("rel=\"next\"") != std::string::npos) {
      std::string next = link.substr(lt + 1, gt - lt - 1);
      if (next.rfind(endpoint_ + "/", 0) == 0) url = next;
    }
  }
  return out;
}

namespace {

// Every cached file of a snapshot that the patterns select, when all of them resolve.
bool cachedSnapshotUsable(const fs::path& folder, const std::vector<std::string>& patterns) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  int found = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    std::string rel = it->path().lexically_relative(folder).generic_string();
    if (!HubClient::matches(patterns, rel)) continue;
    if (!fs::exists(it->path(), e2)) return false;  // dangling link
    ++found;
  }
  return found > 0;
}

}  // namespace

namespace {

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// How one download attempt of a blob ended.
enum class AttemptEnd { arrived, retry, abandon };

// One blob brought into the cache: resumed from its partial file, checked against its
// size and digest, then moved into place.
class BlobFetch {
public:
  BlobFetch(const HubCache& cache, const std::string& endpoint, const HubConfig& config, const std::string& repo,
            const std::string& commit, const RepoFile& file, Progress& meter, std::stop_token stop,
            std::atomic<bool>& failed)
      : cache_(cache), endpoint_(endpoint), config_(config), repo_(repo), commit_(commit), file_(file),
        meter_(meter), stop_(std::move(stop)), failed_(failed), blob_(cache.blobPath(repo, file.blob())),
        partial_(fs::path(blob_) += ".incomplete"), git_(file.sha256.empty()) {}

  void run() {
    BlobLock lock(cache_.lockPath(repo_, file_.blob()), stop_);
    std::error_code ec;
    if (fs::is_regular_file(blob_, ec) && fs::file_size(blob_, ec) == file_.size) {
      return;  // another program finished it while we waited
    }
    for (int attempt = 1;; ++attempt) {
      const std::uint64_t have = bytesOnDisk();
      File out(std::fopen(partial_.c_str(), have ? "r+b" : "w+b"), &std::fclose);
      if (!out) throw writeError(errno, partial_);
      Digest digest(git_, file_.size);
      digestExisting(out.get(), have, digest);
      Transfer t;
      if (have < file_.size) {
        const AttemptEnd end = transferRest(out, digest, have, attempt, t);
        if (end == AttemptEnd::abandon) return;
        if (end == AttemptEnd::retry) continue;
      }
      const std::uint64_t size = have + t.written;
      if (size != file_.size && size < file_.size && attempt < config_.attemptsPerFile) continue;
      place(out, digest, size);
      return;
    }
  }

private:
  // What a partial file from an earlier attempt holds; one larger than the blob is dropped.
  std::uint64_t bytesOnDisk() {
    std::error_code ec;
    std::uint64_t have = fs::is_regular_file(partial_, ec) ? fs::file_size(partial_, ec) : 0;
    if (have > file_.size) {
      fs::remove(partial_, ec);
      meter_.add(-static_cast<std::int64_t>(have > file_.size ? file_.size : have));
      have = 0;
    }
    return have;
  }

  // The part already on disk enters the digest first.
  void digestExisting(FILE* out, std::uint64_t have, Digest& digest) {
    std::vector<char> buf(1 << 20);
    std::uint64_t left = have;
    while (left > 0) {
      std::size_t n = std::fread(buf.data(), 1, std::min<std::uint64_t>(buf.size(), left), out);
      if (n == 0) throw writeError(EIO, partial_);
      digest.update(buf.data(), n);
      left -= n;
    }
    std::fseek(out, 0, SEEK_END);
  }

  void discard(File& out) {
    out.reset();
    std::error_code ec;
    fs::remove(partial_, ec);
  }

  // Requests the rest of the blob after `have` bytes and judges how the request ended.
  AttemptEnd transferRest(File& out, Digest& digest, std::uint64_t have, int attempt, Transfer& t) {
    http::globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    t.file = out.get();
    t.digest = &digest;
    t.progress = &meter_;
    t.offset = have;
    t.expected = file_.size;
    t.curl = curl.get();
    t.stop = &stop_;
    t.failed = &failed_;
    std::map<std::string, std::string> headers;
    const std::string url = endpoint_ + "/" + repo_ + "/resolve/" + commit_ + "/" + http::escapePath(file_.path);
    const std::string range = std::to_string(have) + "-";
    http::configure(curl.get(), {config_.connectTimeoutSeconds, config_.stallSeconds, endpoint_.rfind("https:", 0) == 0});
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, nullptr);  // byte ranges of the stored file
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &writeBlob);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &http::collectHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &transferStop);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
    if (have > 0) curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
    const CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    std::fflush(out.get());

    if (t.restarted && attempt < config_.attemptsPerFile + 1) return AttemptEnd::retry;  // once more from the start
    if (stop_.stop_requested()) throw HubError(Kind::cancelled, "Download abgebrochen.");
    if (failed_) return AttemptEnd::abandon;  // another file failed; its error is reported
    if (status == 416) {
      discard(out);
      meter_.add(-static_cast<std::int64_t>(have));
      if (attempt < config_.attemptsPerFile) return AttemptEnd::retry;
    }
    if (status != 0 && status != 200 && status != 206)
      throw http::statusError(status, headers["x-error-code"], file_.path);
    if (t.writeErrno == EFBIG) {
      discard(out);
      throw HubError(Kind::integrity, "Die Datei " + file_.path + " ist größer als angekündigt.");
    }
    if (t.writeErrno != 0) throw writeError(t.writeErrno, partial_);
    if (rc != CURLE_OK) {
      if (attempt < config_.attemptsPerFile) return AttemptEnd::retry;  // resume from what arrived
      throw http::transportError(rc, false);
    }
    return AttemptEnd::arrived;
  }

  // Checks the size and digest of the complete partial file and moves it into place.
  void place(File& out, Digest& digest, std::uint64_t size) {
    if (size != file_.size) {
      discard(out);
      throw HubError(Kind::integrity, "Die Datei " + file_.path + " hat nicht die erwartete Größe.");
    }
    if (digest.finish() != (git_ ? file_.gitOid : file_.sha256)) {
      discard(out);
      meter_.add(-static_cast<std::int64_t>(file_.size));
      throw HubError(Kind::integrity, "Die Datei " + file_.path + " ist beschädigt (Prüfsumme stimmt nicht).");
    }
    if (::fsync(::fileno(out.get())) != 0) throw writeError(errno, partial_);
    out.reset();
    std::error_code ec;
    fs::rename(partial_, blob_, ec);
    if (ec) throw HubError(Kind::io, "Datei im Modell-Cache kann nicht abgelegt werden: " + ec.message());
  }

  const HubCache& cache_;
  const std::string& endpoint_;
  const HubConfig& config_;
  const std::string& repo_;
  const std::string& commit_;
  const RepoFile& file_;
  Progress& meter_;
  const std::stop_token stop_;
  std::atomic<bool>& failed_;
  const fs::path blob_;
  const fs::path partial_;
  const bool git_;
};

void fetchBlob(const HubCache& cache, const std::string& endpoint, const HubConfig& config, const std::string& repo,
               const std::string& commit, const RepoFile& file, Progress& meter, std::stop_token stop,
               std::atomic<bool>& failed) {
  BlobFetch(cache, endpoint, config, repo, commit, file, meter, std::move(stop), failed).run();
}

std::optional<fs::path> cachedSnapshot(const HubCache& cache, const SnapshotRequest& request) {
  if (auto commit = cache.resolveRevision(request.repository, request.revision)) {
    fs::path folder = cache.snapshotFolder(request.repository, *commit);
    if (cachedSnapshotUsable(folder, request.patterns)) return folder;
  }
  return std::nullopt;
}

// The listed files the patterns select, each with a safe name and agreeing with its pin.
std::vector<RepoFile> selectedFiles(const std::vector<RepoFile>& listed, const SnapshotRequest& request) {
  const std::string& repo = request.repository;
  std::vector<RepoFile> files;
  for (auto& f : listed)
    if (HubClient::matches(request.patterns, f.path)) files.push_back(f);
  if (files.empty()) throw HubError(Kind::notFound, "Keine passende Datei in " + repo + " gefunden.");
  for (auto& f : files) {
    if (!isSafeRelativePath(f.path))
      throw HubError(Kind::unsafePath, "Unzulässiger Dateiname im Modell: " + f.path);
    if (!isBlobName(f.blob())) throw HubError(Kind::server, "Unlesbare Dateiliste des Modell-Servers für " + repo);
    // A listing that disagrees with the published pin is refused before a byte is fetched.
    auto pin = request.pins.find(f.path);
    if (pin != request.pins.end() && (f.size != pin->second.size || f.sha256 != pin->second.sha256))
      throw HubError(Kind::integrity, "Die Datei " + f.path +
                                          " auf dem Modell-Server entspricht nicht der geprüften Version "
                                          "(Größe oder Prüfsumme weicht ab).");
  }
  for (const auto& [path, pin] : request.pins)
    if (std::none_of(files.begin(), files.end(), [&](const RepoFile& f) { return f.path == path; }))
      throw HubError(Kind::notFound, "Nicht gefunden: " + path);
  return files;
}

// The files whose blob is not in the cache yet, and what is left to download.
struct MissingBlobs {
  std::vector<std::size_t> indices;
  std::uint64_t totalBytes = 0;
  std::uint64_t missingBytes = 0;
};

MissingBlobs missingBlobs(const HubCache& cache, const std::string& repo, const std::vector<RepoFile>& files) {
  MissingBlobs m;
  std::error_code ec;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Sizes that add up past 2^64 would wrap and slip through the free-space check.
    if (__builtin_add_overflow(m.totalBytes, files[i].size, &m.totalBytes))
      throw HubError(Kind::server, "Unlesbare Dateiliste des Modell-Servers für " + repo);
    fs::path blob = cache.blobPath(repo, files[i].blob());
    if (fs::is_regular_file(blob, ec) && fs::file_size(blob, ec) == files[i].size) continue;
    m.indices.push_back(i);
    fs::path partial = blob;
    partial += ".incomplete";
    std::uint64_t have = fs::is_regular_file(partial, ec) ? fs::file_size(partial, ec) : 0;
    m.missingBytes += files[i].size - std::min(have, files[i].size);
  }
  return m;
}

// Fetches the missing blobs on up to `maxParallel` threads; the first failure stops the
// others and is rethrown.
void fetchMissing(const HubCache& cache, const std::string& endpoint, const HubConfig& config, const std::string& repo,
                  const std::string& commit, const std::vector<RepoFile>& files,
                  const std::vector<std::size_t>& missing, Progress& meter, std::stop_token stop) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr firstError;
  auto worker = [&] {
    for (;;) {
      std::size_t k = next++;
      if (k >= missing.size() || failed) return;
      try {
        fetchBlob(cache, endpoint, config, repo, commit, files[missing[k]], meter, stop, failed);
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!firstError) firstError = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  std::size_t width = std::min<std::size_t>(static_cast<std::size_t>(config.maxParallel), missing.size());
  for (std::size_t i = 0; i < width; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace

fs::path HubClient::snapshot(const SnapshotRequest& request, const ProgressCallback& progress,
                             std::stop_token stop) const {
  const std::string& repo = request.repository;
  if (!isValidRepositoryId(repo)) throw HubError(Kind::invalidRepository, "Ungültige Modellkennung: " + repo);
  if (!isValidRevision(request.revision))
    throw HubError(Kind::invalidRepository, "Ungültige Modellversion: " + request.revision);

  auto served = [&](const fs::path& folder) {
    if (progress) progress(1.0);
    return folder;
  };
  if (offline_) {
    if (auto folder = cachedSnapshot(cache_, request)) return served(*folder);
    throw HubError(Kind::offline, "Offline: " + repo + " liegt nicht vollständig im Modell-Cache.");
  }

  Listing list;
  try {
    list = listing(repo, request.revision, stop);
  } catch (const HubError& e) {
    // Without a connection a complete cached snapshot still serves.
    if (e.kind() == Kind::network)
      if (auto folder = cachedSnapshot(cache_, request)) return served(*folder);
    throw;
  }

  const std::vector<RepoFile> files = selectedFiles(list.files, request);
  // Blobs, snapshot and lock folders stay inside the cache, links resolved.
  fs::path blobs = *cache_.containedFolder(cache_.repositoryFolder(repo) / "blobs", true);
  cache_.containedFolder(cache_.snapshotFolder(repo, list.commit), false);  // made once the files are in

  const MissingBlobs missing = missingBlobs(cache_, repo, files);
  if (!missing.indices.empty())
    cache_.containedFolder(cache_.lockPath(repo, files[missing.indices.front()].blob()).parent_path(), true);
  std::uint64_t free = config_.freeSpace(blobs);
  if (missing.missingBytes > free) {
    throw HubError(Kind::diskFull, "Nicht genug freier Speicherplatz für das Modell (benötigt " +
                                       std::to_string(missing.missingBytes >> 20) + " MB, frei " +
                                       std::to_string(free >> 20) + " MB).");
  }

  Progress meter(progress, missing.totalBytes);
  meter.add(static_cast<std::int64_t>(missing.totalBytes - missing.missingBytes));
  meter.report(true);
  fetchMissing(cache_, endpoint_, config_, repo, list.commit, files, missing.indices, meter, stop);
  if (stop.stop_requested()) throw HubError(Kind::cancelled, "Download abgebrochen.");

  for (auto& f : files) cache_.linkSnapshotFile(repo, list.commit, f.path, f.blob());
  try {
    cache_.writeRef(repo, request.revision, list.commit);
  } catch (const HubError&) {
    throw;
  } catch (const std::exception&) {
    throw HubError(Kind::io, "Verweis im Modell-Cache kann nicht geschrieben werden.");
  }
  meter.report(true);
  return cache_.snapshotFolder(repo, list.commit);
}

}  // namespace murvel::hub
