#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/executor.h"
#include "kit/core/link/group_defaults.h"
#include "kit/core/link/keyboard_channel.h"
#include "kit/core/link/keyboard_inbox.h"
#include "kit/core/store/quorvin_store.h"
#include "kit/core/store/widget_link_key.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using K = AppConfig::LegalKey;

TEST(AppConfigTest, IdentityComesFromConfiguration) {
  EXPECT_EQ(AppConfig::productName(), "Murvel");
  EXPECT_EQ(AppConfig::bundleID(), "app.murvel.Murvel");
  EXPECT_EQ(AppConfig::logSubsystem(), AppConfig::bundleID());
  EXPECT_EQ(AppConfig::keyboardLogSubsystem(), "app.murvel.Murvel.keyboard");
  EXPECT_EQ(AppConfig::controlKind(), "app.murvel.Murvel.control");
  EXPECT_EQ(AppConfig::appGroupID(), "group.app.murvel.Murvel");
  EXPECT_EQ(AppConfig::link("record?x=1"), "murvel://record?x=1");
  EXPECT_EQ(AppConfig::legalValues().size(), 7u);
  EXPECT_EQ(HuggingFaceMirror::endpoint(nullptr), "https://huggingface.co");
  EXPECT_EQ(HuggingFaceMirror::endpoint(""), "https://huggingface.co");
  // A mirror named in HF_ENDPOINT serves the speech model as it serves the chat models.
  EXPECT_EQ(HuggingFaceMirror::endpoint("http://mirror.example:8080"), "http://mirror.example:8080");
  EXPECT_EQ(HuggingFaceMirror::pinned().baseURL, HuggingFaceMirror::endpoint(std::getenv("HF_ENDPOINT")));
  EXPECT_EQ(HuggingFaceMirror::parakeetRepo(), "ggml-org/parakeet-GGUF");
  // The published commit and file of the speech model the product ships against.
  EXPECT_EQ(HuggingFaceMirror::pinned().requireRevision(HuggingFaceMirror::parakeetRepo()),
            "35156454d1a39de06863303dd209fd2bed6ee079");
  EXPECT_EQ(HuggingFaceMirror::pinned().requireFilePin("ggml-parakeet-tdt-0.6b-v3-q8_0.bin"),
            (PinnedFile{668757119, "4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e"}));
  EXPECT_EQ(HuggingFaceMirror::parakeetFiles().size(), 1u);
}

TEST(AppConfigTest, AFilePinNeedsASizeAndAFullDigest) {
  HuggingFaceMirror m;
  EXPECT_THROW(m.requireFilePin("a.bin"), UnpinnedRevision);
  m.filePins["a.bin"] = {0, std::string(64, 'a')};
  EXPECT_THROW(m.requireFilePin("a.bin"), UnpinnedRevision);
  m.filePins["a.bin"] = {10, std::string(63, 'a')};
  EXPECT_THROW(m.requireFilePin("a.bin"), UnpinnedRevision);
  m.filePins["a.bin"] = {10, std::string(64, 'A')};
  EXPECT_THROW(m.requireFilePin("a.bin"), UnpinnedRevision);
  m.filePins["a.bin"] = {10, std::string(64, 'a')};
  EXPECT_EQ(m.requireFilePin("a.bin").size, 10u);
}

TEST(AppConfigTest, LegalKeysAndEmail) {
  EXPECT_EQ(AppConfig::legalKey("UST_ID"), K::ustID);
  EXPECT_EQ(AppConfig::legalKey("ust_id"), std::nullopt);
  EXPECT_EQ(AppConfig::legalKey("USTID"), std::nullopt);
  ASSERT_EQ(AppConfig::allLegalKeys().size(), 7u);
  const char* raws[] = {"FIRMENNAME", "ANSCHRIFT", "VERTRETUNG", "SUPPORT_EMAIL", "DATENSCHUTZ_EMAIL", "REGISTER", "UST_ID"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(AppConfig::rawValue(AppConfig::allLegalKeys()[i]), raws[i]);
  EXPECT_EQ(AppConfig::optionalLegalKeys(), std::vector<K>{K::ustID});

  std::map<K, std::string> values = {{K::supportEmail, " \n  \n"}, {K::datenschutzEmail, "  a@b.de\n"}};
  EXPECT_EQ(AppConfig::email(K::supportEmail, values), std::nullopt);
  EXPECT_EQ(AppConfig::email(K::datenschutzEmail, values), "a@b.de");
  EXPECT_EQ(AppConfig::email(K::firmenname, values), std::nullopt);
}

TEST(AppConfigTest, SpeechPackSources) {
  EXPECT_EQ(AppConfig::speechPackSource().assetPack(), AppleAssetPack::parakeet());
  EXPECT_EQ(AppleAssetPack::parakeet().assetPackID, "parakeet-v3");
  EXPECT_EQ(AppleAssetPack::parakeet().modelFolder, "parakeet-tdt-0.6b-v3");
  EXPECT_EQ(SpeechPackSource::huggingFace().assetPack(), std::nullopt);
  EXPECT_EQ(SpeechPackSource::appleHosted().runtimeRegistry(), HuggingFaceMirror::pinned());
  EXPECT_EQ(SpeechPackSource::appleHosted().providerKey(), "pack.provider.apple");
  EXPECT_EQ(SpeechPackSource::huggingFace().providerKey(), "pack.provider.huggingFace");

  HuggingFaceMirror changed = HuggingFaceMirror::pinned();
  changed.revisionOverrides[HuggingFaceMirror::parakeetRepo()] = std::string(40, 'a');
  EXPECT_NE(SpeechPackSource::huggingFace(), SpeechPackSource::huggingFace(changed));
  EXPECT_EQ(SpeechPackSource::huggingFace(), SpeechPackSource::huggingFace(HuggingFaceMirror::pinned()));
}

TEST(AppConfigTest, DownloadsRefuseAnUnpinnedRevision) {
  const std::string& repo = HuggingFaceMirror::parakeetRepo();
  HuggingFaceMirror m = HuggingFaceMirror::pinned();
  m.revisionOverrides[repo] = std::string(40, '0');
  EXPECT_THROW(m.requireRevision(repo), UnpinnedRevision);
  m.revisionOverrides[repo] = "main";
  EXPECT_THROW(m.requireRevision(repo), UnpinnedRevision);
  m.revisionOverrides.clear();
  EXPECT_THROW(m.requireRevision(repo), UnpinnedRevision);
  m.revisionOverrides[repo] = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(m.requireRevision(repo), "0123456789abcdef0123456789abcdef01234567");
  m.repoOverrides[repo] = "mirror/parakeet";
  EXPECT_EQ(m.repository(repo), "mirror/parakeet");
  EXPECT_EQ(m.repository("other/x"), "other/x");
}

TEST(AppConfigTest, VersionAndBuildFromMainProgram) {
  AppConfig::setMainBundleInfo(nlohmann::json::object());
  EXPECT_EQ(AppConfig::version(), "1.0");
  EXPECT_EQ(AppConfig::build(), "1");
  AppConfig::setMainBundleInfo({{"CFBundleShortVersionString", "2.3"}, {"CFBundleVersion", 7}});
  EXPECT_EQ(AppConfig::version(), "2.3");
  EXPECT_EQ(AppConfig::build(), "1");  // not text
  AppConfig::setMainBundleInfo(nlohmann::json::object());
}

TEST(AppConfigTest, NameOverrideFollowsQueuedWorkOnly) {
  SerialExecutor executor;
  std::promise<void> unrelatedReady;
  std::promise<std::string> unrelatedSaw;
  std::future<std::string> inside;
  {
    AppConfig::NameOverride scope("Funk");
    EXPECT_EQ(AppConfig::displayName(), "Funk");
    inside = executor.submit([] { return AppConfig::displayName(); });
    // A thread started by other means while the scope is open does not see it.
    std::thread([&] { unrelatedSaw.set_value(AppConfig::displayName()); }).join();
    // Work queued inside the scope that runs after it ended still sees the name.
  }
  EXPECT_EQ(AppConfig::displayName(), "Murvel");
  EXPECT_EQ(inside.get(), "Funk");
  EXPECT_EQ(unrelatedSaw.get_future().get(), "Murvel");
  EXPECT_EQ(executor.submit([] { return AppConfig::displayName(); }).get(), "Murvel");
}

TEST(AppConfigTest, NestedScopesRestoreTheOuterValue) {
  AppConfig::NameOverride outer("A");
  {
    AppConfig::NameOverride inner("B");
    EXPECT_EQ(AppConfig::displayName(), "B");
  }
  EXPECT_EQ(AppConfig::displayName(), "A");
}

class AppGroupContainerTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorvin-group-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) oldValue_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (oldValue_) ::setenv("XDG_DATA_HOME", oldValue_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  fs::path root_;
  std::optional<std::string> oldValue_;
};

// Looking the container up writes nothing: neither the folder nor its mode.
TEST_F(AppGroupContainerTest, LookupsWriteNothing) {
  const fs::path folder = root_ / "group.app.murvel.Murvel";
  EXPECT_EQ(AppConfig::appGroupContainer(), folder);
  EXPECT_EQ(QuorvinStore::sharedFileURL(), folder / "murvel.json");
  EXPECT_EQ(KeyboardChannel::shared().folder(), folder / "keyboard-channel");
  KeyboardInbox::shared();
  WidgetLinkKey::live();
  auto defaults = GroupDefaults::shared();
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->string("anything"), std::nullopt);
  EXPECT_FALSE(fs::exists(root_));

  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(AppConfig::appGroupContainer(), folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// The first writer makes the container the user's alone.
TEST_F(AppGroupContainerTest, WritersMakeItWithOwnerOnlyMode) {
  for (bool existedWider : {false, true}) {
    SCOPED_TRACE(existedWider);
    fs::remove_all(root_);
    const fs::path folder = root_ / "group.app.murvel.Murvel";
    if (existedWider) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::all);
    }
    auto defaults = GroupDefaults::shared();
    ASSERT_TRUE(defaults);
    defaults->set("key", true);
    EXPECT_EQ(defaults->boolean("key"), true);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// So does the first writer into the product's own data folder (the speech models' folder
// among them), whatever mode it asks for its own folder.
TEST_F(AppGroupContainerTest, WritersMakeTheProductsDataFolderOwnerOnly) {
  const fs::path product = root_ / "Murvel";
  for (bool existedWider : {false, true}) {
    SCOPED_TRACE(existedWider);
    fs::remove_all(root_);
    if (existedWider) {
      fs::create_directories(product);
      fs::permissions(product, fs::perms::all);
    }
    AppConfig::ensureFolder(product / "Models", 0755);
    struct stat st {};
    ASSERT_EQ(::stat(product.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((product / "Models").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0700, 0700u);
  }
}

TEST_F(AppGroupContainerTest, NothingWhenItCannotBeMade) {
  fs::create_directories(root_);
  std::ofstream(root_ / "group.app.murvel.Murvel") << "a file";
  EXPECT_EQ(AppConfig::appGroupContainer(), std::nullopt);
  // A file on the way: the folder could never be made.
  fs::remove_all(root_);
  std::ofstream(root_) << "a file";
  EXPECT_EQ(AppConfig::appGroupContainer(), std::nullopt);
  EXPECT_FALSE(fs::is_directory(root_));
}

}  // namespace
}  // namespace quorvin
