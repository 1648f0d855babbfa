#include "runtime/hub/hub_client.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "runtime/hub/fake_hub.h"
#include "runtime/hub/hub_test_support.h"

namespace murvel::hub {
namespace {

namespace fs = std::filesystem;
using testing::FakeFile;
using testing::FakeHub;
using testing::FakeRepo;
using testing::gitFile;
using testing::HubClientTest;
using testing::lfsFile;
using testing::randomBytes;
using testing::req;
using Kind = HubError::Kind;

TEST_F(HubClientTest, SnapshotOfNestedFilesInTheHubCacheLayout) {
  FakeRepo repo = modelRepo();
  repo.files["weights/model-q4.gguf"].redirect = true;
  hub.put("org/model", repo);
  std::vector<double> seen;
  std::mutex m;
  auto folder = client().snapshot(req("org/model", {"*.gguf", "config.json"}), [&](double f) {
    std::lock_guard lock(m);
    seen.push_back(f);
  });

  EXPECT_EQ(folder, cache / "models--org--model" / "snapshots" / repo.commit);
  EXPECT_EQ(*readFile(cache / "models--org--model" / "refs" / "main"), repo.commit);
  for (const char* path : {"config.json", "weights/model-q4.gguf", "weights/deep/extra.gguf"}) {
    ASSERT_TRUE(fs::is_symlink(folder / path)) << path;
    EXPECT_TRUE(fs::read_symlink(folder / path).is_relative());
    EXPECT_EQ(*readFile(folder / path), repo.files[path].content) << path;
  }
  EXPECT_FALSE(fs::exists(folder / "README.md"));
  EXPECT_TRUE(fs::exists(cache / "models--org--model" / "blobs" / FakeHub::sha256(repo.files["weights/model-q4.gguf"].content)));
  EXPECT_TRUE(fs::exists(cache / "models--org--model" / "blobs" / FakeHub::gitOid("{\"a\":1}")));

  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  EXPECT_GT(seen.size(), 3u);  // fractions on the way, not only the end

  // A second snapshot finds everything in the cache and downloads nothing.
  int before = hub.downloads();
  EXPECT_EQ(client().snapshot(req("org/model", {"*.gguf"})), folder);
  EXPECT_EQ(hub.downloads(), before);
}

TEST_F(HubClientTest, ACutConnectionResumesWhereItStopped) {
  FakeRepo repo = modelRepo();
  repo.files["weights/model-q4.gguf"].cutTimes = 1;
  hub.put("org/model", repo);
  auto folder = client().snapshot(req("org/model", {"weights/model-q4.gguf"}));
  EXPECT_EQ(*readFile(folder / "weights/model-q4.gguf"), repo.files["weights/model-q4.gguf"].content);
  auto ranges = hub.ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
  EXPECT_NE(ranges[1], "bytes=0-");
}

TEST_F(HubClientTest, APartialFileSurvivesAFailedRunAndIsContinuedLater) {
  FakeRepo repo = modelRepo();
  repo.files["weights/model-q4.gguf"].cutTimes = 5;
  hub.put("org/model", repo);
  HubConfig once;
  once.attemptsPerFile = 1;
  EXPECT_EQ(kindOf([&] { client(once).snapshot(req("org/model", {"weights/model-q4.gguf"})); }), Kind::network);
  const std::string sha = FakeHub::sha256(repo.files["weights/model-q4.gguf"].content);
  fs::path partial = cache / "models--org--model" / "blobs" / (sha + ".incomplete");
  ASSERT_TRUE(fs::exists(partial));
  auto kept = fs::file_size(partial);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 300000u);

  hub.repo("org/model").files["weights/model-q4.gguf"].cutTimes = 0;
  auto folder = client().snapshot(req("org/model", {"weights/model-q4.gguf"}));
  EXPECT_EQ(*readFile(folder / "weights/model-q4.gguf"), repo.files["weights/model-q4.gguf"].content);
  EXPECT_EQ(hub.ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(HubClientTest, SizeOrHashMismatchIsRefusedAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(FakeFile&)> spoil;
  } cases[] = {
      {"wrong sha256", [](FakeFile& f) { f.listedSha256 = std::string(64, 'a'); }},
      {"listed larger", [](FakeFile& f) { f.listedSize = static_cast<long long>(f.content.size()) + 10; }},
      {"listed smaller", [](FakeFile& f) { f.listedSize = static_cast<long long>(f.content.size()) - 10; }},
      {"wrong git id", [](FakeFile& f) {
         f.lfs = false;
         f.listedGitOid = std::string(40, 'b');
       }},
  };
  for (auto& c : cases) {
    FakeRepo repo = modelRepo();
    c.spoil(repo.files["weights/model-q4.gguf"]);
    hub.put("org/model", repo);
    fs::remove_all(cache / "models--org--model");
    EXPECT_EQ(kindOf([&] { client().snapshot(req("org/model", {"weights/model-q4.gguf"})); }), Kind::integrity)
        << c.name;
    fs::path blobs = cache / "models--org--model" / "blobs";
    EXPECT_TRUE(!fs::exists(blobs) || fs::is_empty(blobs)) << c.name;
    EXPECT_FALSE(fs::exists(cache / "models--org--model" / "snapshots")) << c.name;
  }
}

TEST_F(HubClientTest, GatedMissingAndUnreachableRepositoriesGiveClearErrors) {
  FakeRepo gated = modelRepo();
  gated.gatedStatus = 401;
  hub.put("org/gated", gated);
  FakeRepo forbidden = modelRepo();
  forbidden.gatedStatus = 403;
  hub.put("org/forbidden", forbidden);
  FakeRepo brokenFile = modelRepo();
  brokenFile.files["weights/model-q4.gguf"].status = 404;
  hub.put("org/broken", brokenFile);
  hub.put("org/model", modelRepo());

  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/gated")); }), Kind::unauthorized);
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/forbidden")); }), Kind::unauthorized);
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/missing")); }), Kind::notFound);
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/broken", {"*.gguf"})); }), Kind::notFound);
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/model", {"*.safetensors"})); }), Kind::notFound);
  EXPECT_EQ(kindOf([&] { client().snapshot(req("not a repo")); }), Kind::invalidRepository);
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/model", {}, "../main")); }), Kind::invalidRepository);

  HubConfig nowhere;
  nowhere.endpoint = "http://127.0.0.1:1";
  EXPECT_EQ(kindOf([&] { client(nowhere).snapshot(req("org/model")); }), Kind::network);

  HubConfig full;
  full.freeSpace = [](const fs::path&) { return std::uint64_t{1000}; };
  EXPECT_EQ(kindOf([&] { client(full).snapshot(req("org/model", {"*.gguf"})); }), Kind::diskFull);

  try {
    client().snapshot(req("org/gated"));
  } catch (const HubError& e) {
    EXPECT_NE(std::string(e.what()).find("401"), std::string::npos);
  }
}

TEST_F(HubClientTest, ListedSizesThatWrapAroundAreRefusedBeforeAnyDownload) {
  // Three sizes whose sum passes 2^64 and wraps to a few bytes.
  FakeRepo repo;
  repo.files["a.gguf"] = lfsFile("a");
  repo.files["b.gguf"] = lfsFile("b");
  repo.files["c.gguf"] = lfsFile("c");
  repo.files["a.gguf"].listedSize = std::numeric_limits<long long>::max();
  repo.files["b.gguf"].listedSize = std::numeric_limits<long long>::max();
  repo.files["c.gguf"].listedSize = 1002;
  hub.put("org/wrap", repo);
  HubConfig small;
  small.freeSpace = [](const fs::path&) { return std::uint64_t{1} << 20; };
  EXPECT_EQ(kindOf([&] { client(small).snapshot(req("org/wrap", {"*.gguf"})); }), Kind::server);
  EXPECT_EQ(hub.downloads(), 0);

  // A listing longer than the client takes.
  hub.put("org/model", modelRepo());
  HubConfig few;
  few.maxListedFiles = 3;
  EXPECT_EQ(kindOf([&] { client(few).snapshot(req("org/model", {"*.gguf"})); }), Kind::server);
  few.maxListedFiles = 4;
  EXPECT_NO_THROW(client(few).snapshot(req("org/model", {"*.gguf"})));
}

TEST_F(HubClientTest, HostileFileNamesAreRefusedBeforeAnythingIsWritten) {
  for (const char* bad : {"../escape.gguf", "/etc/evil.gguf", "weights/../../escape.gguf", "a//b.gguf", "a\\..\\b.gguf"}) {
    FakeRepo repo = modelRepo();
    repo.extraListedPaths = {bad};
    hub.put("org/hostile", repo);
    EXPECT_EQ(kindOf([&] { client().snapshot(req("org/hostile", {})); }), Kind::unsafePath) << bad;
    EXPECT_FALSE(fs::exists(cache / "escape.gguf"));
    EXPECT_FALSE(fs::exists(cache / "models--org--hostile" / "snapshots"));
  }

  // A folder of the snapshot that already is a link to elsewhere is not followed.
  hub.put("org/model", modelRepo());
  fs::path outside = cache / "outside";
  fs::create_directories(outside);
  fs::path snap = cache / "models--org--model" / "snapshots" / modelRepo().commit;
  fs::create_directories(snap);
  fs::create_directory_symlink(outside, snap / "weights");
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/model", {"*.gguf"})); }), Kind::unsafePath);
  EXPECT_TRUE(fs::is_empty(outside));
}

// A folder of the cache layout that is a link to elsewhere is refused before anything
// is downloaded, linked or written through it.
TEST_F(HubClientTest, CacheFoldersThatLeadOutsideAreRefused) {
  hub.put("org/model", modelRepo());
  const fs::path repoFolder = cache / "models--org--model";
  const std::string commit = modelRepo().commit;
  const struct {
    const char* name;
    fs::path linked;
  } cases[] = {
      {"repository folder", repoFolder},
      {"blobs", repoFolder / "blobs"},
      {"snapshots", repoFolder / "snapshots"},
      {"snapshot", repoFolder / "snapshots" / commit},
      {"refs", repoFolder / "refs"},
      {"locks", cache / ".locks" / "models--org--model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(repoFolder);
    fs::remove_all(cache / ".locks");
    const fs::path outside = fs::temp_directory_path() / ("murvel-hub-outside-" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(c.linked.parent_path());
    fs::create_directory_symlink(outside, c.linked);
    EXPECT_EQ(kindOf([&] { client().snapshot(req("org/model", {"*.gguf"})); }), Kind::unsafePath);
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
  }
}

TEST_F(HubClientTest, OfflineAndUnreachableServeACompleteCachedSnapshot) {
  hub.put("org/model", modelRepo());
  auto folder = client().snapshot(req("org/model", {"*.gguf"}));

  HubConfig off;
  off.offline = true;
  off.endpoint = "http://127.0.0.1:1";
  EXPECT_EQ(client(off).snapshot(req("org/model", {"*.gguf"})), folder);
  EXPECT_EQ(kindOf([&] { client(off).snapshot(req("org/model", {"*.json"})); }), Kind::offline);
  EXPECT_EQ(kindOf([&] { client(off).snapshot(req("org/other")); }), Kind::offline);

  HubConfig down;
  down.endpoint = "http://127.0.0.1:1";
  EXPECT_EQ(client(down).snapshot(req("org/model", {"*.gguf"})), folder);
}

TEST_F(HubClientTest, AStopCancelsTheDownload) {
  hub.put("org/model", modelRepo());
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(kindOf([&] { client().snapshot(req("org/model", {"*.gguf"}), {}, stop.get_token()); }),
            Kind::cancelled);
}

TEST(HubCache, NamesAndPathChecks) {
  struct {
    const char* id;
    bool ok;
  } ids[] = {{"org/model", true},   {"unsloth/Qwen3-1.7B-GGUF", true}, {"org", false}, {"org/", false},
             {"/model", false},     {"org/../x", false},             {"../x", false}, {"org/a/b", false},
             {"org/mo del", false}, {"org/..", false}};
  for (auto& c : ids) EXPECT_EQ(isValidRepositoryId(c.id), c.ok) << c.id;
  struct {
    const char* path;
    bool ok;
  } paths[] = {{"a.gguf", true},   {"dir/sub/a.gguf", true}, {"", false},     {"/a", false}, {"a/../b", false},
               {"./a", false},     {"a//b", false},          {"a/", false},    {"a\\b", false}, {"..", false},
               {"a\nb", false}};
  for (auto& c : paths) EXPECT_EQ(isSafeRelativePath(c.path), c.ok) << c.path;
}

TEST(HubCache, CacheFolderFollowsTheHubsEnvironment) {
  auto restore = [](const char* name, const char* old) {
    if (old) ::setenv(name, old, 1);
    else ::unsetenv(name);
  };
  std::string oldCache = std::getenv("HF_HUB_CACHE") ? std::getenv("HF_HUB_CACHE") : "";
  std::string oldHome = std::getenv("HF_HOME") ? std::getenv("HF_HOME") : "";
  bool hadCache = std::getenv("HF_HUB_CACHE"), hadHome = std::getenv("HF_HOME");
  ::setenv("HF_HUB_CACHE", "/x/cache", 1);
  ::setenv("HF_HOME", "/x/home", 1);
  EXPECT_EQ(defaultCacheFolder(), fs::path("/x/cache"));
  ::unsetenv("HF_HUB_CACHE");
  EXPECT_EQ(defaultCacheFolder(), fs::path("/x/home/hub"));
  ::unsetenv("HF_HOME");
  EXPECT_EQ(defaultCacheFolder().filename(), "hub");
  EXPECT_EQ(defaultCacheFolder().parent_path().filename(), "huggingface");
  restore("HF_HUB_CACHE", hadCache ? oldCache.c_str() : nullptr);
  restore("HF_HOME", hadHome ? oldHome.c_str() : nullptr);
}

TEST_F(HubClientTest, RemovingASnapshotFileKeepsSharedBlobsAndOtherFiles) {
  hub.put("org/model", modelRepo());
  auto folder = client().snapshot(req("org/model", {"*.gguf"}));
  HubCache c(cache);
  const std::string commit = modelRepo().commit;
  const std::string blobName = FakeHub::sha256(modelRepo().files["weights/model-q4.gguf"].content);
  // Another snapshot (another tool, another revision) links the same blob.
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  c.linkSnapshotFile("org/model", other, "model.gguf", blobName);
  fs::path foreign = cache / "models--org--model" / "foreign.txt";
  std::ofstream(foreign) << "left by someone else";

  EXPECT_TRUE(c.removeSnapshotFile("org/model", commit, "weights/model-q4.gguf"));
  EXPECT_FALSE(fs::exists(folder / "weights/model-q4.gguf"));
  EXPECT_TRUE(fs::exists(c.blobPath("org/model", blobName)));  // still linked by the other snapshot
  EXPECT_TRUE(fs::exists(folder / "weights/deep/extra.gguf"));

  // A snapshot folder that is a link to somewhere else is not followed.
  fs::path outside = cache / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "extra.gguf") << "not ours";
  fs::path deep = folder / "weights" / "deep";
  fs::rename(deep, cache / "moved-deep");
  fs::create_directory_symlink(outside, deep);
  EXPECT_FALSE(c.removeSnapshotFile("org/model", commit, "weights/deep/extra.gguf"));
  EXPECT_TRUE(fs::exists(outside / "extra.gguf"));

  // Neither is a snapshots or blobs folder that leads outside the cache.
  const fs::path repoFolder = cache / "models--org--model";
  const fs::path away = fs::temp_directory_path() / ("murvel-hub-away-" + std::to_string(::getpid()));
  fs::remove_all(away);
  fs::create_directories(away);
  fs::rename(repoFolder / "snapshots", away / "snapshots");
  fs::create_directory_symlink(away / "snapshots", repoFolder / "snapshots");
  EXPECT_FALSE(c.removeSnapshotFile("org/model", other, "model.gguf"));
  EXPECT_TRUE(fs::is_symlink(away / "snapshots" / other / "model.gguf"));
  fs::remove(repoFolder / "snapshots");
  fs::rename(away / "snapshots", repoFolder / "snapshots");
  fs::rename(repoFolder / "blobs", away / "blobs");
  fs::create_directory_symlink(away / "blobs", repoFolder / "blobs");
  EXPECT_TRUE(c.removeSnapshotFile("org/model", other, "model.gguf"));  // the link inside the cache goes
  EXPECT_TRUE(fs::exists(away / "blobs" / blobName));                   // the blob outside stays
  fs::remove(repoFolder / "blobs");
  fs::rename(away / "blobs", repoFolder / "blobs");
  fs::remove_all(away);
  c.linkSnapshotFile("org/model", other, "model.gguf", blobName);

  EXPECT_TRUE(c.removeSnapshotFile("org/model", other, "model.gguf"));
  EXPECT_FALSE(fs::exists(c.blobPath("org/model", blobName)));
  EXPECT_FALSE(fs::exists(c.snapshotFolder("org/model", other)));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_FALSE(c.removeSnapshotFile("org/model", commit, "../../foreign.txt"));
  EXPECT_TRUE(fs::exists(foreign));
}

}  // namespace
}  // namespace murvel::hub

#include "runtime/hub/hub_http.h"
#include "runtime/hub/hub_model_downloader.h"

namespace murvel::hub {
namespace {

TEST_F(HubClientTest, TheSpeechRuntimesDownloaderLinksFilesIntoItsFolder) {
  FakeRepo repo = modelRepo();
  auto [downloader, r, target] = speechDownload(repo);
  r.files = {"weights/model-q4.gguf", "config.json"};
  double last = 0;
  downloader.download(r, [&](double f) { last = f; });
  EXPECT_DOUBLE_EQ(last, 1.0);
  EXPECT_EQ(*readFile(target), repo.files["weights/model-q4.gguf"].content);
  EXPECT_EQ(*readFile(r.destinationFolder / "config.json"), repo.files["config.json"].content);

  r.files = {"../evil"};
  EXPECT_EQ(kindOf([&] { downloader.download(r, {}); }), Kind::unsafePath);
}

TEST_F(HubClientTest, TheDownloaderTakesAFileOnlyWhenListingAndContentMatchItsPin) {
  FakeRepo repo = modelRepo();
  const std::string& content = repo.files["weights/model-q4.gguf"].content;
  const asr::FilePin good{content.size(), FakeHub::sha256(content)};
  auto [downloader, r, target] = speechDownload(repo);

  struct Case {
    const char* name;
    asr::FilePin pin;
  } refused[] = {
      {"other digest", {good.size, std::string(64, 'c')}},
      {"other size", {good.size + 1, good.sha256}},
  };
  for (const auto& k : refused) {
    r.pins = {{"weights/model-q4.gguf", k.pin}};
    EXPECT_EQ(kindOf([&] { downloader.download(r, {}); }), Kind::integrity) << k.name;
    EXPECT_EQ(hub.downloads(), 0) << k.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << k.name;
  }

  // A blob in the cache that was damaged after its download passes the size test of the
  // cache but not the pin: it is thrown away, and the next run fetches it again.
  r.pins = {{"weights/model-q4.gguf", good}};
  downloader.download(r, {});
  EXPECT_EQ(*readFile(target), content);
  fs::remove(target);
  const fs::path blob = cache / "models--org--speech" / "blobs" / good.sha256;
  {
    std::string spoiled = content;
    spoiled[1000] = static_cast<char>(spoiled[1000] ^ 0x5a);
    std::ofstream(blob, std::ios::binary | std::ios::trunc) << spoiled;
  }
  ASSERT_EQ(fs::file_size(blob), good.size);
  EXPECT_EQ(kindOf([&] { downloader.download(r, {}); }), Kind::integrity);
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_FALSE(fs::exists(blob));
  const int before = hub.downloads();
  downloader.download(r, {});
  EXPECT_EQ(hub.downloads(), before + 1);
  EXPECT_EQ(*readFile(target), content);
}

}  // namespace
}  // namespace murvel::hub

namespace murvel::hub {
namespace {

TEST(HubTransportText, EachCauseInWordsAUserUnderstands) {
  struct Case {
    CURLcode code;
    bool networkUp;
    std::string expected;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, false,
       "Keine Internetverbindung. Verbinde den Rechner mit einem Netzwerk und versuche es erneut."},
      {CURLE_COULDNT_CONNECT, false,
       "Keine Internetverbindung. Verbinde den Rechner mit einem Netzwerk und versuche es erneut."},
      {CURLE_COULDNT_RESOLVE_HOST, true,
       "Der Modell-Server „hub.example“ wurde nicht gefunden (Namensauflösung gescheitert). Prüfe die "
       "Internetverbindung oder die Adresse in HF_ENDPOINT."},
      {CURLE_COULDNT_CONNECT, true,
       "Keine Verbindung zu dem Modell-Server „hub.example“: Er nimmt keine Verbindung an."},
      {CURLE_OPERATION_TIMEDOUT, true,
       "Der Modell-Server „hub.example“ antwortet nicht (Zeitüberschreitung). Versuche es später erneut."},
      {CURLE_PEER_FAILED_VERIFICATION, true,
       "Keine sichere Verbindung zu dem Modell-Server „hub.example“ möglich (Zertifikat oder Verschlüsselung)."},
      {CURLE_RECV_ERROR, true,
       "Die Verbindung zu dem Modell-Server „hub.example“ ist abgebrochen. Versuche es erneut."},
      {CURLE_UNSUPPORTED_PROTOCOL, true, "Keine Verbindung zu dem Modell-Server „hub.example“ (Netzwerkfehler 1)."},
  };
  for (const auto& c : cases) EXPECT_EQ(http::transportText(c.code, "hub.example", c.networkUp), c.expected) << c.code;
}

TEST(HubTransportText, HostAndCancelOfTheFailure) {
  EXPECT_EQ(http::hostOf("https://huggingface.co/api/models/x"), "huggingface.co");
  EXPECT_EQ(http::hostOf("http://user@mirror.example:8080/x"), "mirror.example");
  EXPECT_EQ(http::hostOf("http://[::1]:8080"), "[::1]");
  EXPECT_EQ(http::hostOf("mirror.example"), "mirror.example");
  // No English text of libcurl reaches the user.
  auto e = http::transportError(CURLE_COULDNT_RESOLVE_HOST, false, "https://hub.example/api");
  EXPECT_EQ(e.kind(), HubError::Kind::network);
  EXPECT_EQ(std::string(e.what()).find("resolve"), std::string::npos);
  EXPECT_EQ(http::transportError(CURLE_COULDNT_CONNECT, true, "").kind(), HubError::Kind::cancelled);
}

TEST_F(HubClientTest, ACancelledDownloadEndsAndTheNextOneStartsAfresh) {
  FakeRepo repo = modelRepo();
  auto [downloader, r, target] = speechDownload(repo);
  // Cancelled from the progress callback, as a user's click would while bytes arrive.
  EXPECT_EQ(kindOf([&] { downloader.download(r, [&](double) { downloader.cancel(); }); }), Kind::cancelled);
  EXPECT_FALSE(fs::exists(target));
  downloader.download(r, {});
  EXPECT_EQ(*readFile(target), repo.files["weights/model-q4.gguf"].content);
}

}  // namespace
}  // namespace murvel::hub
