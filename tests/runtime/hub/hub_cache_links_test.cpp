// Links planted in the hub cache (by another tool or another user of a shared cache) where
// the layout keeps files of its own: the client refuses them with its German error and
// never creates, overwrites, reads as its own or deletes a file outside the cache.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "runtime/hub/hub_model_downloader.h"
#include "runtime/hub/hub_test_support.h"

namespace murvel::hub {
namespace {

namespace fs = std::filesystem;
using testing::FakeHub;
using testing::FakeRepo;
using testing::req;
using Kind = HubError::Kind;

class HubCacheLinksTest : public testing::HubClientTest {
protected:
  void SetUp() override {
    HubClientTest::SetUp();
    outside = fs::temp_directory_path() / ("murvel-hub-victim-" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    victim = outside / "victim";
  }
  void TearDown() override {
    fs::remove_all(outside);
    HubClientTest::TearDown();
  }

  // The message and kind of the failure; fails the test when there is none.
  static std::pair<Kind, std::string> failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const HubError& e) {
      return {e.kind(), e.what()};
    }
    ADD_FAILURE() << "no HubError";
    return {Kind::io, ""};
  }

  HubConfig offline() const {
    HubConfig c;
    c.offline = true;
    c.endpoint = "http://127.0.0.1:1";
    return c;
  }

  fs::path outside;
  fs::path victim;
};

TEST_F(HubCacheLinksTest, PlantedLinksAreRefusedAndNothingOutsideIsTouched) {
  const FakeRepo repo = modelRepo();
  hub.put("org/model", repo);
  const fs::path repoFolder = cache / "models--org--model";
  const std::string blob = FakeHub::sha256(repo.files.at("weights/model-q4.gguf").content);
  const struct Case {
    const char* name;
    fs::path link;
    bool cachedFirst;  // a complete snapshot is in the cache, then the link replaces a file of it
    bool offline;
  } cases[] = {
      {"partial file", repoFolder / "blobs" / (blob + ".incomplete"), false, false},
      {"lock file", cache / ".locks" / "models--org--model" / (blob + ".lock"), false, false},
      {"blob", repoFolder / "blobs" / blob, false, false},
      {"revision", repoFolder / "refs" / "main", true, true},
      {"snapshot entry", repoFolder / "snapshots" / repo.commit / "weights" / "model-q4.gguf", true, true},
  };
  // The outside file holds what the planted file would hold: a commit for the revision.
  const std::string content = repo.commit + "\n";
  for (const Case& c : cases) {
    for (bool victimExists : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (victimExists ? ", existing target" : ", missing target"));
      if (c.offline && !victimExists) continue;  // a dangling entry only makes the cache incomplete
      fs::remove_all(repoFolder);
      fs::remove_all(cache / ".locks");
      fs::remove(victim);
      if (c.cachedFirst) client().snapshot(req("org/model", {"*.gguf"}));
      if (victimExists) std::ofstream(victim, std::ios::binary) << content;
      fs::create_directories(c.link.parent_path());
      fs::remove(c.link);
      fs::create_symlink(victim, c.link);

      const auto [kind, message] =
          failure([&] { client(c.offline ? offline() : HubConfig{}).snapshot(req("org/model", {"*.gguf"})); });
      EXPECT_EQ(kind, Kind::unsafePath);
      EXPECT_NE(message.find("Verknüpfung im Modell-Cache"), std::string::npos) << message;
      if (victimExists) EXPECT_EQ(*readFile(victim), content);
      else EXPECT_FALSE(fs::exists(victim));
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), victimExists ? 1 : 0);
    }
  }
}

// Offline, the speech runtime's downloader once removed whatever a planted snapshot entry
// named when its size or digest missed the pin.
TEST_F(HubCacheLinksTest, TheDownloaderNeverDeletesWhatAPlantedEntryNames) {
  const FakeRepo repo = modelRepo();
  hub.put("org/speech", repo);
  const std::string& content = repo.files.at("weights/model-q4.gguf").content;
  asr::DownloadRequest r;
  r.baseUrl = hub.endpoint();
  r.repository = "org/speech";
  r.revision = repo.commit;
  r.files = {"weights/model-q4.gguf"};
  r.pins = {{"weights/model-q4.gguf", {content.size(), FakeHub::sha256(content)}}};
  r.destinationFolder = cache / "models" / "parakeet";
  HubConfig online;
  online.cacheFolder = cache;
  online.offline = false;
  HubModelDownloader(online).download(r, {});

  const fs::path entry = cache / "models--org--speech" / "snapshots" / repo.commit / "weights" / "model-q4.gguf";
  std::ofstream(victim, std::ios::binary) << "someone else's file";
  fs::remove(entry);
  fs::create_symlink(victim, entry);
  HubConfig off = offline();
  off.cacheFolder = cache;
  r.baseUrl.clear();
  const auto [kind, message] = failure([&] { HubModelDownloader(off).download(r, {}); });
  EXPECT_EQ(kind, Kind::unsafePath);
  EXPECT_NE(message.find("Verknüpfung im Modell-Cache"), std::string::npos) << message;
  EXPECT_EQ(*readFile(victim), "someone else's file");
  // The model folder still names the blob of the first download, not the planted file.
  EXPECT_EQ(*readFile(r.destinationFolder / "model-q4.gguf"), content);
}

// The snapshot entries themselves are relative links into blobs/, as every tool of the
// hub's cache makes them: a cache written by another tool serves offline.
TEST_F(HubCacheLinksTest, EntriesThatLinkIntoTheRepositorysBlobsServe) {
  const FakeRepo repo = modelRepo();
  const std::string& content = repo.files.at("weights/model-q4.gguf").content;
  const fs::path repoFolder = cache / "models--org--model";
  const std::string blob = FakeHub::sha256(content);
  fs::create_directories(repoFolder / "blobs");
  fs::create_directories(repoFolder / "refs");
  fs::create_directories(repoFolder / "snapshots" / repo.commit / "weights");
  std::ofstream(repoFolder / "blobs" / blob, std::ios::binary) << content;
  std::ofstream(repoFolder / "refs" / "main") << repo.commit;
  fs::create_symlink("../../../blobs/" + blob, repoFolder / "snapshots" / repo.commit / "weights" / "model-q4.gguf");
  const fs::path folder = client(offline()).snapshot(req("org/model", {"*.gguf"}));
  EXPECT_EQ(*readFile(folder / "weights" / "model-q4.gguf"), content);
}

// Programs the application starts (the HUD helper, xdg-open) must not inherit a writable
// handle to the partial model file, nor the connection to the hub.
TEST_F(HubCacheLinksTest, ThePartialFileAndTheConnectionAreClosedForStartedPrograms) {
  hub.put("org/model", modelRepo());
  const int hubPort = std::stoi(hub.endpoint().substr(hub.endpoint().rfind(':') + 1));
  std::mutex m;
  int partials = 0, connections = 0, inherited = 0;
  client().snapshot(req("org/model", {"*.gguf"}), [&](double) {
    std::lock_guard lock(m);
    DIR* fds = ::opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (dirent* e = ::readdir(fds)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      std::error_code ec;
      const fs::path target = fs::read_symlink(fs::path("/proc/self/fd") / e->d_name, ec);
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const bool toHub = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
                         peer.sin_family == AF_INET && ntohs(peer.sin_port) == hubPort;
      const bool partial = !ec && target.extension() == ".incomplete";
      if (!toHub && !partial) continue;
      ++(partial ? partials : connections);
      if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ++inherited;
    }
    ::closedir(fds);
  });
  EXPECT_GT(partials, 0);
  EXPECT_GT(connections, 0);
  EXPECT_EQ(inherited, 0);
}

}  // namespace
}  // namespace murvel::hub
