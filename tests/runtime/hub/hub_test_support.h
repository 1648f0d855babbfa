// What the hub tests share: small files and requests, and a fixture with a fake hub on
// loopback and a cache folder of the test's own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/hub/fake_hub.h"
#include "runtime/hub/hub_client.h"
#include "runtime/hub/hub_model_downloader.h"

namespace murvel::hub::testing {

namespace fs = std::filesystem;
using Kind = HubError::Kind;

inline FakeFile lfsFile(std::string content) {
  FakeFile f;
  f.content = std::move(content);
  return f;
}

inline FakeFile gitFile(std::string content) {
  FakeFile f = lfsFile(std::move(content));
  f.lfs = false;
  return f;
}

inline SnapshotRequest req(std::string repo, std::vector<std::string> patterns = {}, std::string revision = "main") {
  SnapshotRequest r;
  r.repository = std::move(repo);
  r.revision = std::move(revision);
  r.patterns = std::move(patterns);
  return r;
}

inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class HubClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    cache = fs::temp_directory_path() / ("murvel-hub-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(cache);
    fs::create_directories(cache);
  }
  void TearDown() override { fs::remove_all(cache); }

  HubClient client(HubConfig c = {}) {
    c.endpoint = c.endpoint.empty() ? hub.endpoint() : c.endpoint;
    c.cacheFolder = cache;
    if (!c.offline) c.offline = false;
    c.connectTimeoutSeconds = 5;
    c.stallSeconds = 10;
    return HubClient(c);
  }

  static Kind kindOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const HubError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "no HubError";
    return Kind::io;
  }

  FakeRepo modelRepo() {
    FakeRepo r;
    r.files["config.json"] = gitFile("{\"a\":1}");
    r.files["weights/model-q4.gguf"] = lfsFile(randomBytes(300000, 1));
    r.files["weights/deep/extra.gguf"] = lfsFile(randomBytes(5000, 2));
    r.files["README.md"] = gitFile("# readme");
    r.pageSize = 2;
    return r;
  }

  // The speech runtime's downloader on the fake hub, with a request for `repo` (put on the
  // hub as "org/speech") that fetches the model file into the runtime's folder.
  struct SpeechDownload {
    HubModelDownloader downloader;
    asr::DownloadRequest request;
    fs::path target;  // where the model file lands
  };
  SpeechDownload speechDownload(const FakeRepo& repo) {
    hub.put("org/speech", repo);
    HubConfig c;
    c.cacheFolder = cache;
    c.offline = false;
    asr::DownloadRequest r;
    r.baseUrl = hub.endpoint();
    r.repository = "org/speech";
    r.revision = repo.commit;
    r.files = {"weights/model-q4.gguf"};
    r.destinationFolder = cache / "models" / "parakeet";
    return {HubModelDownloader(c), r, r.destinationFolder / "model-q4.gguf"};
  }

  FakeHub hub;
  fs::path cache;
};

}  // namespace murvel::hub::testing
