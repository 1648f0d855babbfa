#include "runtime/hub/hub_blob_fetch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <openssl/evp.h>

#include "runtime/hub/hub_http.h"

namespace murvel::hub {

namespace fs = std::filesystem;
using Kind = HubError::Kind;

namespace {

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

// Opens (creating it when missing) a file of the cache layout that is ours to write: never
// through a link, and only a plain file with no other name, since writing one that is also
// known elsewhere (a hard link) would change that file too. Close-on-exec: programs we
// start must not hold the cache's files open. Throws HubError.
int openOwnFile(const fs::path& path, const char* failure) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP) throw linkInCacheError(path.filename().string());
    if (errno == ENOSPC || errno == EDQUOT)
      throw HubError(Kind::diskFull, "Nicht genug freier Speicherplatz für das Modell.");
    throw HubError(Kind::io,
                   std::string(failure) + ": " + path.filename().string() + " (" + std::strerror(errno) + ")");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    throw linkInCacheError(path.filename().string());
  }
  return fd;
}

// An exclusive advisory lock on a blob's lock file, so two programs never write the
// same partial file at once.
class BlobLock {
public:
  BlobLock(const fs::path& path, std::stop_token stop) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fd_ = openOwnFile(path, "Sperrdatei im Modell-Cache kann nicht angelegt werden");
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

// What the curl callbacks of one request write to and read from.
struct Transfer {
  FILE* file = nullptr;
  Digest* digest = nullptr;
  SnapshotProgress* progress = nullptr;
  std::uint64_t offset = 0;  // bytes in the file before this request
  std::uint64_t written = 0;
  std::uint64_t expected = 0;
  long status = 0;
  CURL* curl = nullptr;
  int writeErrno = 0;
  bool restarted = false;
  const std::stop_token* stop = nullptr;
  std::atomic<bool>* failed = nullptr;
};

std::size_t writeBlob(char* data, std::size_t size, std::size_t count, void* target) {
  auto* t = static_cast<Transfer*>(target);
  std::size_t n = size * count;
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  // An error page is read and dropped: the status tells what went wrong.
  if (t->status != 200 && t->status != 206) return n;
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

HubError writeError(int err, const fs::path& path) {
  if (err == ENOSPC || err == EDQUOT)
    return HubError(Kind::diskFull, "Nicht genug freier Speicherplatz für das Modell.");
  return HubError(Kind::io, "Datei im Modell-Cache kann nicht geschrieben werden: " + path.filename().string() + " (" +
                                std::strerror(err) + ")");
}

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// How one download attempt of a blob ended.
enum class AttemptEnd { arrived, retry, abandon };

// How the request of one attempt came back.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::map<std::string, std::string> headers;
};

// One blob brought into the cache: resumed from its partial file, checked against its
// size and digest, then moved into place.
class BlobFetch {
public:
  BlobFetch(const BlobSource& source, const RepoFile& file, SnapshotProgress& meter, std::stop_token stop,
            std::atomic<bool>& failed)
      : source_(source),
        config_(source.config),
        file_(file),
        meter_(meter),
        stop_(std::move(stop)),
        failed_(failed),
        blob_(source.cache.blobPath(source.repository, file.blob())),
        partial_(fs::path(blob_) += ".incomplete"),
        git_(file.sha256.empty()) {}

  void run() {
    BlobLock lock(source_.cache.lockPath(source_.repository, file_.blob()), stop_);
    if (alreadyPlaced()) return;  // another program finished it while we waited
    for (int attempt = 1;; ++attempt) {
      File out = openPartial();
      const std::uint64_t have = bytesOnDisk(out.get());
      Digest digest(git_, file_.size);
      digestExisting(out.get(), have, digest);
      Transfer t;
      if (have < file_.size) {
        const AttemptEnd end = transferRest(out, digest, have, attempt, t);
        if (end == AttemptEnd::abandon) return;
        if (end == AttemptEnd::retry) continue;
      }
      const std::uint64_t size = have + t.written;
      if (size < file_.size && attempt < config_.attemptsPerFile) continue;
      place(out, digest, size);
      return;
    }
  }

private:
  bool alreadyPlaced() const {
    std::error_code ec;
    return fs::symlink_status(blob_, ec).type() == fs::file_type::regular && fs::file_size(blob_, ec) == file_.size;
  }

  File openPartial() {
    const int fd = openOwnFile(partial_, "Datei im Modell-Cache kann nicht geschrieben werden");
    File out(::fdopen(fd, "r+b"), &std::fclose);
    if (!out) {
      const int err = errno;
      ::close(fd);
      throw writeError(err, partial_);
    }
    return out;
  }

  // What the partial file from an earlier attempt holds; one larger than the blob is
  // emptied.
  std::uint64_t bytesOnDisk(FILE* out) {
    struct stat st {};
    if (::fstat(::fileno(out), &st) != 0) throw writeError(errno, partial_);
    std::uint64_t have = static_cast<std::uint64_t>(st.st_size);
    if (have > file_.size) {
      if (::ftruncate(::fileno(out), 0) != 0) throw writeError(errno, partial_);
      meter_.add(-static_cast<std::int64_t>(file_.size));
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
    t.file = out.get();
    t.digest = &digest;
    t.progress = &meter_;
    t.offset = have;
    t.expected = file_.size;
    t.stop = &stop_;
    t.failed = &failed_;
    const Reply reply = requestRest(have, t);
    std::fflush(out.get());
    return judge(reply, out, have, attempt, t);
  }

  // One ranged GET of the blob from `have` on, its body written through `t`.
  Reply requestRest(std::uint64_t have, Transfer& t) {
    http::globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    t.curl = curl.get();
    Reply reply;
    const std::string& endpoint = source_.endpoint;
    const std::string url =
        endpoint + "/" + source_.repository + "/resolve/" + source_.commit + "/" + http::escapePath(file_.path);
    const std::string range = std::to_string(have) + "-";
    http::configure(curl.get(),
                    {config_.connectTimeoutSeconds, config_.stallSeconds, endpoint.rfind("https:", 0) == 0});
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, nullptr);  // byte ranges of the stored file
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &writeBlob);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &http::collectHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &transferStop);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
    if (have > 0) curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
    reply.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    t.curl = nullptr;
    return reply;
  }

  // Whether the attempt brought the rest, is worth another one, or throws its failure.
  AttemptEnd judge(const Reply& reply, File& out, std::uint64_t have, int attempt, const Transfer& t) {
    if (t.restarted && attempt < config_.attemptsPerFile + 1) return AttemptEnd::retry;  // once more from the start
    if (stop_.stop_requested()) throw HubError(Kind::cancelled, "Download abgebrochen.");
    if (failed_) return AttemptEnd::abandon;  // another file failed; its error is reported
    if (reply.status == 416) {
      discard(out);
      meter_.add(-static_cast<std::int64_t>(have));
      if (attempt < config_.attemptsPerFile) return AttemptEnd::retry;
    }
    if (reply.status != 0 && reply.status != 200 && reply.status != 206) {
      auto code = reply.headers.find("x-error-code");
      throw http::statusError(reply.status, code == reply.headers.end() ? std::string() : code->second, file_.path);
    }
    if (t.writeErrno == EFBIG) {
      discard(out);
      throw HubError(Kind::integrity, "Die Datei " + file_.path + " ist größer als angekündigt.");
    }
    if (t.writeErrno != 0) throw writeError(t.writeErrno, partial_);
    if (reply.code != CURLE_OK) {
      if (attempt < config_.attemptsPerFile) return AttemptEnd::retry;  // resume from what arrived
      throw http::transportError(reply.code, false, source_.endpoint);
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

  const BlobSource& source_;
  const HubConfig& config_;
  const RepoFile& file_;
  SnapshotProgress& meter_;
  const std::stop_token stop_;
  std::atomic<bool>& failed_;
  const fs::path blob_;
  const fs::path partial_;
  const bool git_;
};

}  // namespace

void SnapshotProgress::add(std::int64_t bytes) {
  done_ += bytes;
  report(false);
}

void SnapshotProgress::report(bool force) {
  if (!cb_) return;
  double f = total_ == 0 ? 1.0 : std::clamp(static_cast<double>(done_.load()) / static_cast<double>(total_), 0.0, 1.0);
  std::lock_guard lock(mutex_);
  if (f > last_ + 0.001 || (force && f > last_) || (force && last_ < 0)) {
    last_ = f;
    cb_(f);
  }
}

void fetchBlobs(const BlobSource& source, const std::vector<RepoFile>& files, const std::vector<std::size_t>& missing,
                SnapshotProgress& meter, std::stop_token stop) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr firstError;
  auto worker = [&] {
    for (;;) {
      std::size_t k = next++;
      if (k >= missing.size() || failed) return;
      try {
        BlobFetch(source, files[missing[k]], meter, stop, failed).run();
      } catch (...) {
        std::lock_guard lock(errorMutex);
        if (!firstError) firstError = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  std::size_t width = std::min<std::size_t>(static_cast<std::size_t>(source.config.maxParallel), missing.size());
  for (std::size_t i = 0; i < width; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  if (firstError) std::rethrow_exception(firstError);
}

std::string sha256OfFile(const fs::path& file, std::stop_token stop) {
  std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rbe"), &std::fclose);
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

}  // namespace murvel::hub
