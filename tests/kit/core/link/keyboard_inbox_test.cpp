#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "kit/core/foundation/system_log.h"
#include "kit/core/link/keyboard_inbox.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

murvel::TimePoint t0() { return murvel::TimePoint(std::chrono::seconds(1704873600)); }

KeyboardInboxEntry entry(murvel::TimePoint at, std::optional<Tone> tone = std::nullopt) {
  return {murvel::Uuid::random(), "Hallo Welt", "hallo welt", std::nullopt, 2.5, at, std::nullopt, tone};
}

class KeyboardInboxTest : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("inbox-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override {
    SystemLog::setSink(nullptr);
    fs::remove_all(base_);
  }
  void put(const std::string& name, const std::string& text) const { std::ofstream(inbox().folder() / name) << text; }
  KeyboardInbox inbox() const { return KeyboardInbox(base_); }
  fs::path base_;
};

TEST_F(KeyboardInboxTest, AppendWritesOneFilePerItem) {
  auto e = entry(t0(), Tone::polite);
  e.profileID = "mail";
  ASSERT_TRUE(inbox().append(e));
  fs::path file = inbox().folder() / ("entry-" + e.id.str() + ".json");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(inbox().read(), std::vector<KeyboardInboxEntry>{e});
  auto bare = entry(t0() + 1s);
  ASSERT_TRUE(inbox().append(bare));
  auto text = *murvel::readFile(inbox().folder() / ("entry-" + bare.id.str() + ".json"));
  for (const char* key : {"profileID", "audioFileName", "tone"}) EXPECT_EQ(text.find(key), std::string::npos) << key;
  KeyboardLearnedWord w{murvel::Uuid::random(), "kuber netis", "Kubernetes", t0()};
  ASSERT_TRUE(inbox().append(w));
  EXPECT_TRUE(fs::exists(inbox().folder() / ("word-" + w.id.str() + ".json")));
  EXPECT_EQ(inbox().readLearnedWords(), std::vector<KeyboardLearnedWord>{w});
  EXPECT_EQ(KeyboardInbox::notification(), "app.murvel.Murvel.keyboard.inbox");
}

TEST_F(KeyboardInboxTest, ReadSortsByDateAndSkipsWhatDoesNotDecode) {
  auto late = entry(t0() + 10s), early = entry(t0()), same = entry(t0());
  for (const auto& e : {late, early, same}) ASSERT_TRUE(inbox().append(e));
  put("entry-broken.json", "{nicht json");
  put("entry-upper.JSON", early.toJson().dump());
  put("entry-other.txt", early.toJson().dump());
  put("something.json", early.toJson().dump());
  auto noOriginal = early.toJson();
  noOriginal.erase("original");
  noOriginal["id"] = murvel::Uuid::random().str();
  put("entry-no-original.json", noOriginal.dump());
  auto oddTone = early.toJson();
  oddTone["id"] = murvel::Uuid::random().str();
  oddTone["tone"] = "grumpy";
  put("entry-odd-tone.json", oddTone.dump());
  auto numberTone = oddTone;
  numberTone["id"] = murvel::Uuid::random().str();
  numberTone["tone"] = 3;
  put("entry-number-tone.json", numberTone.dump());
  auto read = inbox().read();
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read.back(), late);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read[i].createdAt, t0());
    EXPECT_FALSE(read[i].tone);
  }
  EXPECT_TRUE(fs::exists(inbox().folder() / "entry-broken.json"));
}

TEST_F(KeyboardInboxTest, RemovalAndClear) {
  EXPECT_TRUE(inbox().read().empty());
  EXPECT_TRUE(inbox().readLearnedWords().empty());
  auto a = entry(t0()), b = entry(t0() + 1s);
  inbox().append(a);
  inbox().append(b);
  inbox().remove({a.id, murvel::Uuid::random()});
  EXPECT_EQ(inbox().read(), std::vector<KeyboardInboxEntry>{b});
  KeyboardLearnedWord w{murvel::Uuid::random(), "a", "b", t0()};
  inbox().append(w);
  inbox().removeLearnedWords({w.id});
  EXPECT_TRUE(inbox().readLearnedWords().empty());
  inbox().clear();
  EXPECT_FALSE(fs::exists(inbox().folder()));
  inbox().clear();
}

TEST_F(KeyboardInboxTest, AFailedAppendIsNotedAndReportsFalse) {
  std::vector<LogEntry> logged;
  SystemLog::setSink([&](const LogEntry& e) { logged.push_back(e); });
  std::ofstream(base_ / "blocked") << "a file, not a folder";
  KeyboardInbox blocked(base_ / "blocked");
  EXPECT_FALSE(blocked.append(entry(t0())));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Tastatur-Eingang: Schreiben fehlgeschlagen");
  EXPECT_EQ(logged[0].category, "diagnostics");
}

}  // namespace
}  // namespace quorvin
