#include "runtime/asr/speech_runtime.h"

#include <unistd.h>

#include <fstream>

#include "runtime/asr/asr_error.h"
#include "runtime/asr/golden.h"

namespace murvel::asr {
namespace {

namespace fs = std::filesystem;

// Stands in for the hub client: records the request and copies a local file into place.
class FakeDownloader : public ModelDownloader {
public:
  void download(const DownloadRequest& request, const std::function<void(double)>& progress) override {
    ++calls;
    last = request;
    if (fail) throw std::runtime_error("connection reset");
    progress(0.5);
    progress(0.25);  // a late report from another thread must not make the fraction fall
    for (const auto& name : request.files) {
      if (garbage) {
        std::ofstream(request.destinationFolder / name) << "not a model";
      } else {
        fs::copy_file(source, request.destinationFolder / name, fs::copy_options::overwrite_existing);
      }
    }
    progress(0.9);
  }
  fs::path source = testing::modelPath("small-v3-a-q8_0");
  bool fail = false;
  bool garbage = false;
  int calls = 0;
  DownloadRequest last;
};

class SpeechRuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    MURVEL_REQUIRE_REFERENCE_DATA();
    root_ = fs::temp_directory_path() / ("asr_runtime_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    setOffline(true);
    setModelRegistry({});
  }
  void TearDown() override {
    setOffline(true);
    setModelRegistry({});
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path modelFile() const { return root_ / kModelFolderName / modelFileName(WeightType::q8_0); }
  void pin() {
    ModelRegistry r;
    r.baseUrl = "http://127.0.0.1:9";
    r.repoOverrides = {{kDefaultRepository, "mirror/parakeet"}};
    r.revisionOverrides = {{"mirror/parakeet", std::string(40, 'a')}};
    r.filePins = {{modelFileName(WeightType::q8_0), kPin}};
    setModelRegistry(r);
  }
  const FilePin kPin{1234, std::string(64, 'e')};
  fs::path root_;
};

TEST_F(SpeechRuntimeTest, ModelFolderSitsBesideTheCompletenessPath) {
  EXPECT_EQ(modelFolderFor(root_ / "parakeet-v3"), root_ / kModelFolderName);
  EXPECT_EQ(modelFolderFor(root_ / "parakeet-v3/"), root_ / kModelFolderName);
  EXPECT_EQ(requiredFiles(), std::vector<std::string>{"ggml-parakeet-tdt-0.6b-v3-q8_0.bin"});
  EXPECT_EQ(modelFileName(WeightType::f16), "ggml-parakeet-tdt-0.6b-v3-f16.bin");
  EXPECT_EQ(modelFileName(WeightType::q4_0), "ggml-parakeet-tdt-0.6b-v3-q4_0.bin");
}

TEST_F(SpeechRuntimeTest, CompleteOnlyWithAValidModelFile) {
  const fs::path probe = root_ / "parakeet-v3";
  EXPECT_FALSE(isModelComplete(probe));
  fs::create_directories(modelFile().parent_path());
  EXPECT_FALSE(isModelComplete(probe));
  std::ofstream(modelFile()) << "lmgg and then nothing useful";
  EXPECT_FALSE(isModelComplete(probe));
  fs::copy_file(testing::modelPath("small-v3-a-q8_0"), modelFile(), fs::copy_options::overwrite_existing);
  EXPECT_TRUE(isModelComplete(probe));
  EXPECT_TRUE(isModelFolderComplete(root_ / kModelFolderName));
  EXPECT_FALSE(isModelComplete(probe, {WeightType::f16}));
  EXPECT_NE(loadModels(root_ / kModelFolderName), nullptr);
  EXPECT_THROW(loadModels(root_ / kModelFolderName, {WeightType::f16}), ModelFileError);
}

TEST_F(SpeechRuntimeTest, DownloadUsesTheRegistryAndLoads) {
  pin();
  setOffline(false);
  FakeDownloader hub;
  std::vector<double> seen;
  const auto model = downloadAndLoad(root_ / "parakeet-v3", hub, {}, [&](double x) { seen.push_back(x); });
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->hparams().dModel, 128);
  EXPECT_EQ(hub.calls, 1);
  EXPECT_EQ(hub.last.baseUrl, "http://127.0.0.1:9");
  EXPECT_EQ(hub.last.repository, "mirror/parakeet");
  EXPECT_EQ(hub.last.revision, std::string(40, 'a'));
  EXPECT_EQ(hub.last.files, requiredFiles());
  EXPECT_EQ(hub.last.destinationFolder, root_ / kModelFolderName);
  EXPECT_EQ(hub.last.pins, (std::map<std::string, FilePin>{{modelFileName(WeightType::q8_0), kPin}}));
  EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5, 0.5, 0.9, 1.0}));

  // Complete now: nothing is fetched again, even offline.
  setOffline(true);
  EXPECT_NE(downloadAndLoad(root_ / "parakeet-v3", hub), nullptr);
  EXPECT_EQ(hub.calls, 1);
}

TEST_F(SpeechRuntimeTest, DownloadFailures) {
  FakeDownloader hub;
  EXPECT_THROW(downloadAndLoad(root_ / "parakeet-v3", hub), DownloadError);  // offline
  EXPECT_EQ(hub.calls, 0);
  setOffline(false);
  EXPECT_THROW(downloadAndLoad(root_ / "parakeet-v3", hub), DownloadError);  // nothing pinned
  EXPECT_EQ(hub.calls, 0);
  for (const auto& [repo, revision] : std::vector<std::pair<std::string, std::string>>{
           {"../../etc", std::string(40, 'a')}, {"a/b/c", "main"}, {"mirror/parakeet", "main/../x"},
           {"mirror/..", "main"}, {"mirror/parakeet", "rev?x=1"}}) {
    ModelRegistry r;
    r.repoOverrides = {{kDefaultRepository, repo}};
    r.revisionOverrides = {{repo, revision}};
    setModelRegistry(r);
    EXPECT_THROW(downloadAndLoad(root_ / "parakeet-v3", hub), DownloadError) << repo << " " << revision;
  }
  EXPECT_EQ(hub.calls, 0);
  pin();
  // A pinned revision without the file's size and digest is no pin.
  ModelRegistry unpinnedFile = modelRegistry();
  unpinnedFile.filePins.clear();
  setModelRegistry(unpinnedFile);
  EXPECT_THROW(downloadAndLoad(root_ / "parakeet-v3", hub), DownloadError);
  EXPECT_EQ(hub.calls, 0);
  pin();
  hub.fail = true;
  EXPECT_THROW(downloadAndLoad(root_ / "parakeet-v3", hub), std::runtime_error);
  hub.fail = false;
  hub.garbage = true;
  EXPECT_THROW(downloadAndLoad(root_ / "parakeet-v3", hub), DownloadError);
  EXPECT_FALSE(isModelComplete(root_ / "parakeet-v3"));
}

}  // namespace
}  // namespace murvel::asr
