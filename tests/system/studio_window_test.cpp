// The studio window opens and renders its sidebar (offscreen, through the real executable).
#include <QColor>
#include <QImage>
#include <QSet>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(StudioWindow, RendersOffscreenAndIsNotBlank) {
  fs::path dir = fs::temp_directory_path() / ("murvel-studio-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // A home of its own, past the first-run wizard, so the window shows the studio.
  const fs::path home = dir / "home";
  fs::create_directories(home / "data" / "Murvel");
  std::ofstream(home / "data" / "Murvel" / "workspace-v2.json") << R"({"settings": {"hasCompletedOnboarding": true}})";
  std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                    " XDG_CONFIG_HOME=" + (home / "config").string() +
                    " QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software " MURVEL_BINARY_DIR
                    "/bin/murvel --render-qa-dir=" + (dir / "qa").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage image(QString::fromStdString((dir / "qa" / "studio-overview.png").string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1080);
  EXPECT_EQ(image.height(), 700);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  // Sidebar, page and text: far more than a blank or one-colour frame.
  EXPECT_GT(colours.size(), 10);
  fs::remove_all(dir);
}

TEST(StudioWindow, ScreenshotModeWritesTenPicturesAndLeavesTheWorkspaceFileAlone) {
  fs::path dir = fs::temp_directory_path() / ("murvel-qa-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path home = dir / "home";
  fs::create_directories(home / "data" / "Murvel");
  const fs::path workspace = home / "data" / "Murvel" / "workspace-v2.json";
  const std::string own =
      R"({"settings": {"hasCompletedOnboarding": true}, "history": [{"id": "6B1A3C0E-0D4B-4C59-9E36-0F3A2B1C4D5E",)"
      R"( "createdAt": "2026-12-01T10:00:00Z", "rawText": "eigen", "finalText": "Eigen.", "modeID": "mode.standard",)"
      R"( "modeName": "Standard", "audioDurationSeconds": 1.0, "asrMs": 10, "llmMs": 10, "engineName": "Kompakt",)"
      R"( "wasCommandMode": false}]})";
  std::ofstream(workspace) << own;
  std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                    " XDG_CONFIG_HOME=" + (home / "config").string() +
                    " HF_HUB_CACHE=" + (home / "hub").string() +
                    " QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software " MURVEL_BINARY_DIR
                    "/bin/murvel --render-qa-dir=" + (dir / "qa").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const struct {
    const char* name;
    int width, height;
  } shots[] = {{"onboarding-welcome.png", 960, 640},    {"onboarding-models.png", 960, 640},
               {"onboarding-tryit.png", 960, 640},      {"studio-overview.png", 1080, 700},
               {"studio-files.png", 1080, 700},         {"studio-models.png", 1080, 700},
               {"studio-modes.png", 1080, 700},         {"studio-settings.png", 1080, 700},
               {"studio-overview-dark.png", 1080, 700}, {"floating-hud.png", 452, 108}};
  for (const auto& s : shots) {
    QImage image(QString::fromStdString((dir / "qa" / s.name).string()));
    ASSERT_FALSE(image.isNull()) << s.name;
    EXPECT_EQ(image.width(), s.width) << s.name;
    EXPECT_EQ(image.height(), s.height) << s.name;
  }
  std::ifstream in(workspace);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, own);
  fs::remove_all(dir);
}

}  // namespace
