// A temporary app-group folder and a clock the test sets.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/iso_date.h"
#include "kit/core/store/quorvin_store.h"

namespace quorvin::testing {

namespace fs = std::filesystem;

class StoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder_ = fs::temp_directory_path() /
              ("quorvin-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    now_ = *murvel::parseIsoDate("2026-03-10T12:00:00Z");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path mainFile() const { return folder_ / "murvel.json"; }
  fs::path historyFolder() const { return folder_ / "murvel-history"; }
  fs::path historyFile() const { return historyFolder() / "history.json"; }
  fs::path bootFile() const { return folder_ / "murvel-boot.json"; }

  std::unique_ptr<QuorvinStore> store(bool isApp = true, bool readOnly = false) {
    return std::make_unique<QuorvinStore>(mainFile(), [this] { return now_; }, isApp, readOnly);
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool storefilesEmpty(const fs::path& folder) {
    std::error_code ec;
    return !fs::exists(folder) || fs::is_empty(folder, ec);
  }
  static kitjson::Json readJson(const fs::path& p) { return kitjson::decode(read(p)); }
  static void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  static void touch(const fs::path& p, TimePoint t) {
    struct timespec times[2];
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    times[0] = times[1] = {static_cast<time_t>(secs), 0};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  }

  Dictation dictation(const std::string& text, TimePoint at) const {
    return Dictation(Uuid::random(), text, std::nullopt, std::nullopt, Goal::insert, at, std::nullopt, 1.5,
                     DictationOrigin::app, std::nullopt);
  }

  fs::path folder_;
  TimePoint now_;
};

}  // namespace quorvin::testing
