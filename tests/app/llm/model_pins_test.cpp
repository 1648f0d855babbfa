// Trust on first use for the language models: the first copy of an engine file fixes
// its commit, size and sha256; a changed blob in the cache or a changed file on the hub
// is refused afterwards, and a copy once checked loads without being read again.
#include "app/llm_core/model_pins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>

#include <gtest/gtest.h>

#include "app/llm_core/llama_llm_runtime.h"
#include "base/atomic_file.h"
#include "runtime/hub/fake_hub.h"
#include "runtime/llm/tiny_gguf.h"

namespace murvel::llmcore {
namespace {

namespace fs = std::filesystem;
using hub::HubError;

class ModelPinsTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("murvel-pins-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome = old;
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    model.engine = LocalLLMEngineID::mlxGemma3_4B;
    model.repository = "test/tiny-GGUF";
    model.revision = "main";
    model.file = "tiny.gguf";
  }
  void TearDown() override {
    if (oldDataHome) ::setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
  }

  fs::path writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return file;
  }

  static HubError::Kind kindOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const HubError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      return e.kind();
    }
    return HubError::Kind::cancelled;  // stands for "nothing thrown" here
  }

  std::string tinyModel(std::uint32_t seed) {
    murvel::testing::TinyModelShape shape;
    shape.seed = seed;
    fs::path file = root / ("tiny-" + std::to_string(seed) + ".gguf");
    murvel::testing::writeTinyModel(file, shape);
    return *readFile(file);
  }

  // One load through the real runtime with the hub on loopback.
  LlmRuntime::LoadResult load(const std::optional<fs::path>& local) {
    hub::HubConfig config;
    config.endpoint = fakeHub.endpoint();
    config.cacheFolder = root / "hub";
    config.offline = false;
    config.connectTimeoutSeconds = 5;
    llm::ModelOptions options;
    options.threads = 1;
    options.contextLength = 512;
    LlamaLlmRuntime runtime(config, options);
    std::mutex m;
    std::condition_variable cv;
    std::optional<LlmRuntime::LoadResult> out;
    runtime.load(model, local, {}, [&](LlmRuntime::LoadResult r) {
      std::lock_guard lock(m);
      out = std::move(r);
      cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(120), [&] { return out.has_value(); });
    return out.value_or(LlmRuntime::LoadResult{nullptr, "no answer", false});
  }

  void serve(const std::string& content, const std::string& commit) {
    hub::testing::FakeRepo repo;
    repo.commit = commit;
    repo.files[model.file].content = content;
    fakeHub.put(model.repository, repo);
  }

  fs::path snapshotFile(const std::string& commit) const {
    return root / "hub" / "models--test--tiny-GGUF" / "snapshots" / commit / model.file;
  }

  fs::path root;
  std::optional<std::string> oldDataHome;
  EngineModel model;
  hub::testing::FakeHub fakeHub;
  const std::string commitA = "0123456789abcdef0123456789abcdef01234567";
  const std::string commitB = "89abcdef0123456789abcdef0123456789abcdef";
};

TEST_F(ModelPinsTest, TheFirstCopyIsRecordedAndALaterCopyIsHeldToIt) {
  ModelPins pins(root / "data" / "Murvel" / "model-pins.json");
  const std::string content(70000, 'a');
  fs::path file = writeFile(root / "copy" / "tiny.gguf", content);
  pins.check(model, file, commitA);
  auto pin = pins.pin(model);
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->commit, commitA);
  EXPECT_EQ(pin->size, content.size());
  EXPECT_EQ(pin->sha256, hub::testing::FakeHub::sha256(content));
  struct stat st {};
  ASSERT_EQ(::stat(pins.record().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same content in another place (another cache, say) is the same file.
  pins.check(model, writeFile(root / "other" / "tiny.gguf", content), commitB);
  EXPECT_EQ(pins.pin(model)->commit, commitA);

  struct Case {
    const char* what;
    std::string content;
  };
  std::string flipped = content;
  flipped[30000] = 'b';
  for (const Case& c :
       {Case{"one byte changed", flipped}, Case{"longer", content + "x"}, Case{"shorter", content.substr(1)}}) {
    fs::path changed = writeFile(root / "changed" / "tiny.gguf", c.content);
    EXPECT_EQ(kindOf([&] { pins.check(model, changed, commitB); }), HubError::Kind::integrity) << c.what;
    EXPECT_EQ(pins.pin(model)->sha256, hub::testing::FakeHub::sha256(content)) << c.what;
  }
  // Another engine file is pinned apart.
  EngineModel other = model;
  other.file = "other.gguf";
  pins.check(other, writeFile(root / "changed" / "other.gguf", flipped), commitB);
  EXPECT_EQ(pins.pin(other)->sha256, hub::testing::FakeHub::sha256(flipped));
  EXPECT_EQ(pins.pin(model)->sha256, hub::testing::FakeHub::sha256(content));
}

TEST_F(ModelPinsTest, ACheckedCopyIsNotReadAgainButAChangedOneIs) {
  const fs::path record = root / "data" / "Murvel" / "model-pins.json";
  const std::string content(50000, 'q');
  fs::path file = writeFile(root / "copy" / "tiny.gguf", content);
  // Downloaded a while ago: a copy written moments ago is read again each time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  {
    ModelPins pins(record);
    pins.check(model, file, commitA);
    pins.check(model, file, commitA);
    EXPECT_EQ(pins.hashes(), 1);
  }
  // The next start finds the copy in the record.
  ModelPins pins(record);
  pins.check(model, file, commitA);
  EXPECT_EQ(pins.hashes(), 0);

  // The same bytes written anew (another modification time) are read once more and pass.
  times[1].tv_sec = 2000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  pins.check(model, file, commitA);
  EXPECT_EQ(pins.hashes(), 1);

  // A copy replaced by another content of the same size, even with the old time, is read
  // (another inode) and refused.
  std::string other = content;
  other[10] = 'x';
  fs::path replacement = writeFile(root / "copy" / "new.gguf", other);
  ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
  fs::rename(replacement, file);
  EXPECT_EQ(kindOf([&] { pins.check(model, file, commitA); }), HubError::Kind::integrity);
  EXPECT_EQ(pins.hashes(), 2);

  // A copy written just now is read each time.
  fs::path fresh = writeFile(root / "recent" / "tiny.gguf", content);
  pins.check(model, fresh, commitA);
  pins.check(model, fresh, commitA);
  EXPECT_EQ(pins.hashes(), 4);
}

TEST_F(ModelPinsTest, RuntimeRecordsTheFirstDownloadAndRefusesAChangedBlobOrHubFile) {
  const std::string first = tinyModel(1);
  serve(first, commitA);
  auto loaded = load(std::nullopt);
  ASSERT_TRUE(loaded.container) << loaded.error;
  ModelPins pins(ModelFolders::standard().pinRecord);
  auto pin = pins.pin(model);
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->commit, commitA);
  EXPECT_EQ(pin->size, first.size());
  EXPECT_EQ(pin->sha256, hub::testing::FakeHub::sha256(first));

  // The cached copy loads again.
  ASSERT_TRUE(fs::exists(snapshotFile(commitA)));
  loaded = load(snapshotFile(commitA));
  EXPECT_TRUE(loaded.container) << loaded.error;

  // The blob in the cache changed behind our back (same size): refused, not loaded.
  fs::path blob = fs::canonical(snapshotFile(commitA));
  std::string damaged = first;
  damaged[damaged.size() - 3] ^= 0x5a;
  writeFile(blob, damaged);
  loaded = load(snapshotFile(commitA));
  EXPECT_FALSE(loaded.container);
  EXPECT_NE(loaded.error.find("stimmt nicht"), std::string::npos) << loaded.error;

  // The hub now serves another file under a new commit: refused before it is fetched.
  fs::remove_all(root / "hub");
  const std::string second = tinyModel(2);
  ASSERT_EQ(second.size(), first.size());
  ASSERT_NE(second, first);
  serve(second, commitB);
  const int before = fakeHub.downloads();
  loaded = load(std::nullopt);
  EXPECT_FALSE(loaded.container);
  EXPECT_FALSE(loaded.error.empty());
  EXPECT_EQ(fakeHub.downloads(), before);
  EXPECT_FALSE(fs::exists(snapshotFile(commitB)));
  EXPECT_EQ(pins.pin(model)->sha256, hub::testing::FakeHub::sha256(first));

  // A hub that lists the old digest but sends other bytes is caught as well.
  hub::testing::FakeRepo lying;
  lying.commit = commitB;
  lying.files[model.file].content = second;
  lying.files[model.file].listedSha256 = hub::testing::FakeHub::sha256(first);
  fakeHub.put(model.repository, lying);
  loaded = load(std::nullopt);
  EXPECT_FALSE(loaded.container);
  EXPECT_FALSE(loaded.error.empty());
}

// The engine list names a file's size before any copy is pinned: a first download of
// another size ends with the German error before a byte is fetched, a server that lists
// the size but sends other bytes is caught by the download, and a copy placed by hand of
// another size is refused before llama.cpp opens it. None of them becomes the pin.
TEST_F(ModelPinsTest, AFirstCopyOfAnotherSizeThanTheEngineListNamesIsRefused) {
  const std::string content = tinyModel(3);
  struct Case {
    const char* what;
    long long listedSize;  // -1: the real size
    std::optional<std::uint64_t> named;
    bool fetched;
  };
  const Case cases[] = {
      {"the hub lists another size", -1, content.size() + 1, false},
      {"the hub lists the named size but sends other bytes", static_cast<long long>(content.size()) + 1,
       content.size() + 1, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(root / "hub");
    hub::testing::FakeRepo repo;
    repo.commit = commitA;
    repo.files[model.file].content = content;
    repo.files[model.file].listedSize = c.listedSize;
    fakeHub.put(model.repository, repo);
    model.size = c.named;
    const int before = fakeHub.downloads();
    auto loaded = load(std::nullopt);
    EXPECT_FALSE(loaded.container) << c.what;
    EXPECT_NE(loaded.error.find("Die "), std::string::npos) << c.what << ": " << loaded.error;
    EXPECT_EQ(fakeHub.downloads() > before, c.fetched) << c.what;
    EXPECT_FALSE(ModelPins(ModelFolders::standard().pinRecord).pin(model)) << c.what;
  }

  const fs::path byHand = writeFile(root / "hand" / model.file, content);
  model.size = content.size() - 1;
  auto loaded = load(byHand);
  EXPECT_FALSE(loaded.container);
  EXPECT_NE(loaded.error.find("nicht die erwartete Größe"), std::string::npos) << loaded.error;
  EXPECT_FALSE(ModelPins(ModelFolders::standard().pinRecord).pin(model));

  // The named size itself is taken, from the hub as by hand, and pinned.
  fs::remove_all(root / "hub");
  serve(content, commitA);
  model.size = content.size();
  loaded = load(std::nullopt);
  ASSERT_TRUE(loaded.container) << loaded.error;
  EXPECT_EQ(ModelPins(ModelFolders::standard().pinRecord).pin(model)->size, content.size());
}

}  // namespace
}  // namespace murvel::llmcore
