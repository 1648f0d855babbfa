// A model hub on loopback for tests: the revision and tree listing API and the
// resolve downloads, with switches for the failures the client must handle.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace murvel::hub::testing {

struct FakeFile {
  std::string content;
  bool lfs = true;
  std::string listedSha256;  // non-empty: the listing claims this sha256
  long long listedSize = -1; // >= 0: the listing claims this size
  std::string listedGitOid;  // non-empty: the listing claims this git blob id
  int cutTimes = 0;          // this many responses stop after half of what they send
  bool redirect = false;     // served through a redirect to another path
  int status = 200;          // another status for the download itself
};

struct FakeRepo {
  std::string commit = "0123456789abcdef0123456789abcdef01234567";
  std::map<std::string, FakeFile> files;
  int gatedStatus = 0;  // 401 or 403: the repository is gated
  int pageSize = 0;     // > 0: the tree listing comes in pages of this size
  std::vector<std::string> extraListedPaths;  // listed but hostile names
};

class FakeHub {
public:
  FakeHub();
  ~FakeHub();
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void put(const std::string& repo, FakeRepo r) {
    std::lock_guard lock(mutex_);
    repos_[repo] = std::move(r);
  }
  FakeRepo& repo(const std::string& name) { return repos_[name]; }

  int downloads() const { return downloads_; }
  std::vector<std::string> ranges() {
    std::lock_guard lock(mutex_);
    return ranges_;
  }
  static std::string sha256(const std::string& s);
  static std::string gitOid(const std::string& s);

private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, FakeRepo> repos_;
  std::atomic<int> downloads_{0};
  std::vector<std::string> ranges_;
};

}  // namespace murvel::hub::testing
