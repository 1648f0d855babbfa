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

}  // namespace
