/*
 * Builds two complete sets of desktop services in one process and checks that neither affects the
 * other. In each set a permission manager and a speech service are shared by the speech role and
 * the platform role, so a change in either must reach the platform role's observer of that set
 * alone. The speech engine gets stub functions and a recogniser with a fixed answer, so warming up
 * and transcribing need no real model. Results that arrive through the Qt event loop are awaited
 * by pumping it.
 */
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/engine/desktop_platform_services.h"
#include "app/engine/desktop_speech_services.h"
#include "app/engine/parakeet_service.h"
#include "app/engine/permission_manager.h"
#include "app/services/shortcut_notifications.h"
#include "app/ui/ui_test_support.h"
#include "fakes/run_task.h"
#include "kit/speech/parakeet_runtime.h"

namespace murvel {
namespace {

namespace fs = std::filesystem;
using quorvin::ParakeetEngine;
using quorvin::RecogniserPtr;

// Needs a running application object, which SetUp provides. Gives up after 10 seconds, and asks
// the condition once more at the end so that a change made by the last events still counts.
bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Ignores the samples and gives a fixed text, so a transcription that returns it has passed
// through the service to this recogniser.
class SayHello : public quorvin::SpeechRecogniser {
public:
  int decoderLayerCount() override { return 1; }
  std::string transcribe(const std::vector<float>&, quorvin::DecoderState&,
                         const std::optional<std::string>&) override {
    return "Hallo";
  }
  void cleanup() override {}
};

// One desktop engine as the shell builds it: the permissions and the speech service
// shared by the speech and platform roles. Its model is on disk or not.
struct EngineSet {
  // Only the microphone probe can change during a test; the other permissions stay denied. The
  // observer is attached in the body, when all members exist.
  EngineSet(const fs::path& root, bool modelOnDisk)
      : permissions(PermissionManager::Probes{[this] { return microphone.load(); }, [] { return false; },
                                              [] { return false; }, [] { return QString(); }}),
        parakeet(root, engine(root, modelOnDisk)),
        speech(parakeet),
        platform(permissions, parakeet, shortcuts) {
    platform.observeStatus([this] { ++statusChanges; });
  }

  // Static because it runs in the initialiser list, before the set is complete, and must not touch
  // its members. With a model it writes one-letter files under the names the runtime requires, and
  // the check passed in gives the same answer as the disk.
  static std::unique_ptr<ParakeetEngine> engine(const fs::path& root, bool modelOnDisk) {
    if (modelOnDisk) {
      fs::create_directories(root / "parakeet-tdt-0.6b-v3");
      for (const auto& name : quorvin::ParakeetRuntime::requiredFiles())
        std::ofstream(root / "parakeet-tdt-0.6b-v3" / name) << "x";
    }
    return std::make_unique<ParakeetEngine>(
        root, true, quorvin::SpeechPackSource::huggingFace(), nullptr,
        [modelOnDisk](const fs::path&) { return modelOnDisk; }, [](bool) {},
        [](const fs::path&) -> RecogniserPtr { return std::make_shared<SayHello>(); },
        [](const fs::path&, const quorvin::ProgressCallback&) -> RecogniserPtr { return std::make_shared<SayHello>(); },
        [](const fs::path&, const fs::path&) {});
  }

  // The declaration order matters: members are built from top to bottom, and the roles at the end
  // refer to the services above them. The value is atomic, so the probe may read it on another
  // thread while the test sets it.
  std::atomic<bool> microphone{false};
  PermissionManager permissions;
  ParakeetService parakeet;
  DesktopSpeechServices speech;
  ShortcutNotifications shortcuts;
  DesktopPlatformServices platform;
  int statusChanges = 0;
};

class DesktopRoleServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    uitest::ensureGuiApplication();
    char tmpl[] = "/tmp/murvel-role-services-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template must be a writable array. All
    // data of the test, including whatever follows XDG_DATA_HOME, then lies under this one folder.
    data_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(data_);
    unsetenv("XDG_DATA_HOME");
  }
  fs::path data_;
};

// The sets get separate roots, "a" and "b", and only the first has model files.
TEST_F(DesktopRoleServicesTest, TwoEnginesSideBySideEachAnswerFromTheirOwnServices) {
  EngineSet withModel(data_ / "a", true);
  EngineSet withoutModel(data_ / "b", false);
  EXPECT_EQ(withModel.platform.permissionsObject(), &withModel.permissions);
  EXPECT_EQ(withoutModel.platform.permissionsObject(), &withoutModel.permissions);
  EXPECT_EQ(withModel.speech.speechServiceObject(), &withModel.parakeet);
  EXPECT_EQ(withoutModel.speech.speechServiceObject(), &withoutModel.parakeet);

  // Each speech role warms up and transcribes on its own service; the platform role of
  // the same set hears of it, the other set's does not.
  testing::runTask(withModel.speech.warmUpSpeech());
  EXPECT_FALSE(withModel.speech.speechNotReadyReason());
  EXPECT_EQ(withModel.speech.speechStatus(nullptr), SpeechServices::SpeechStatus::ready);
  EXPECT_EQ(testing::runTask(withModel.speech.transcribe(std::vector<float>(16000, 0.f), "de")).text, "Hallo");
  EXPECT_GT(withModel.statusChanges, 0);
  // Still idle and without a notification: the other set's warm-up and transcription have not
  // reached this one.
  EXPECT_EQ(withoutModel.statusChanges, 0);
  EXPECT_EQ(withoutModel.speech.speechStatus(nullptr), SpeechServices::SpeechStatus::idle);

  // Warming up is what turns idle into missing; before it, this set had not looked for its model.
  testing::runTask(withoutModel.speech.warmUpSpeech());
  EXPECT_EQ(withoutModel.speech.speechStatus(nullptr), SpeechServices::SpeechStatus::missing);
  EXPECT_TRUE(withoutModel.speech.speechModelMissing());
  EXPECT_TRUE(withoutModel.speech.speechNotReadyReason());
  EXPECT_FALSE(withModel.speech.speechModelMissing());

  // A permission of one set changes that set's platform role only.
  const int before = withModel.statusChanges;
  withoutModel.microphone = true;
  // Changing the probe's value notifies nobody by itself. The count is taken just before the
  // refresh, so the increase checked below comes from there.
  const int changesBefore = withoutModel.statusChanges;
  withoutModel.platform.refreshPermissions();
  // The loop has delivered events for the whole process by the time this returns, which gives the
  // check of the other set's unchanged count its weight.
  ASSERT_TRUE(spinUntil([&] { return withoutModel.platform.microphoneAuthorized(); }));
  EXPECT_GT(withoutModel.statusChanges, changesBefore);
  EXPECT_FALSE(withModel.platform.microphoneAuthorized());
  EXPECT_EQ(withModel.statusChanges, before);
}

}  // namespace
}  // namespace murvel
