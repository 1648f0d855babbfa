#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/link/keyboard_channel.h"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KeyboardBridge::Command;
using KeyboardBridge::Mode;

murvel::TimePoint t0() { return murvel::fromSecondsSince1970(1704873600); }

Command command(std::optional<std::string> context, murvel::TimePoint sentAt = t0()) {
  return {murvel::Uuid::random(), Command::Kind::start, Mode::reply, std::move(context), std::nullopt, std::nullopt,
          sentAt};
}

class KeyboardChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("channel-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  std::vector<std::string> replyNames() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(channel_.folder(), ec)) {
      std::string n = e.path().filename().string();
      if (n.rfind("reply-", 0) == 0) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void put(const fs::path& p, const std::string& s) const { std::ofstream(p) << s; }
  fs::path base_;
  KeyboardChannel channel_{fs::path()};
  KeyboardChannel channel() {
    channel_ = KeyboardChannel(base_);
    return channel_;
  }
};

TEST_F(KeyboardChannelTest, SendKeepsTheNewestTwelveAndStoresContextsBeside) {
  auto ch = channel();
  std::vector<Command> cs;
  for (int i = 0; i < 15; ++i) cs.push_back(command("Kontext " + std::to_string(i)));
  ch.send({cs[0], cs[1], cs[2]}, false);
  EXPECT_EQ(replyNames().size(), 3u);
  ch.send(cs, false);
  auto back = ch.readCommands();
  ASSERT_EQ(back.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(back[i], cs[i + 3]);
  EXPECT_EQ(replyNames().size(), 12u);
  EXPECT_FALSE(fs::exists(ch.replyURL(cs[0].id)));
  auto queue = *murvel::readFile(ch.folder() / "keyboard-command.json");
  EXPECT_EQ(queue.find("\"context\""), std::string::npos);
  auto reply = murvel::json::parse(*murvel::readFile(ch.replyURL(cs[5].id)));
  EXPECT_EQ(reply["id"], cs[5].id.str());
  EXPECT_EQ(reply["context"], "Kontext 5");
  EXPECT_EQ(ch.replyURL(cs[5].id).filename().string(), "reply-" + cs[5].id.str() + ".json");
  ch.send({}, false);
  EXPECT_EQ(*murvel::readFile(ch.folder() / "keyboard-command.json"), "[]");
  EXPECT_TRUE(replyNames().empty());
}

TEST_F(KeyboardChannelTest, AnAlreadyQueuedCommandKeepsItsReplyFile) {
  auto ch = channel();
  Command c = command("erste Fassung");
  ch.send({c}, false);
  Command changed = c;
  changed.context = "zweite Fassung";
  ch.send({changed}, false);
  EXPECT_EQ(ch.readCommands()[0].context, "erste Fassung");
}

TEST_F(KeyboardChannelTest, ReadCommandsOnMissingOrCorruptFiles) {
  auto ch = channel();
  EXPECT_TRUE(ch.readCommands().empty());
  Command c = command("Kontext");
  ch.send({c}, false);
  ch.removeReplyContext(c.id);
  auto back = ch.readCommands();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0].context);
  put(ch.folder() / "keyboard-command.json", "[{\"id\":");
  EXPECT_TRUE(ch.readCommands().empty());
  EXPECT_FALSE(ch.readState());
}

TEST_F(KeyboardChannelTest, RemoveReplyContextsByAgeQueueAndExceptions) {
  auto ch = channel();
  Command queued = command("q", t0());
  ch.send({queued}, false);
  // A context of a command no longer queued, written as send writes it.
  Command young = command("young", t0() - 19900ms);
  Command old = command("old", t0() - 20s);
  Command future = command("future", t0() + 60s);
  ch.send({queued, young, old, future}, false);
  ch.send({queued}, false);  // drops their reply files again: rewrite them by hand
  for (const Command& c : {young, old, future})
    put(ch.replyURL(c.id), "{\"id\":\"" + c.id.str() + "\",\"context\":\"x\",\"sentAt\":" +
                               std::to_string(murvel::secondsSince1970(c.sentAt)) + "}");
  put(ch.folder() / "reply-broken.json", "nicht json");
  EXPECT_TRUE(ch.removeReplyContexts({}, t0()));
  EXPECT_FALSE(fs::exists(ch.replyURL(queued.id)));  // queued and not excepted
  EXPECT_TRUE(fs::exists(ch.replyURL(young.id)));
  EXPECT_FALSE(fs::exists(ch.replyURL(old.id)));
  EXPECT_TRUE(fs::exists(ch.replyURL(future.id)));
  EXPECT_FALSE(fs::exists(ch.folder() / "reply-broken.json"));
  EXPECT_FALSE(ch.removeReplyContexts({}, t0() + 1h));
  ch.send({command("z")}, false);
  Command kept = command("kept", t0() - 1h);
  ch.send({kept}, false);
  EXPECT_TRUE(ch.removeReplyContexts({kept.id}, t0()));
  EXPECT_TRUE(fs::exists(ch.replyURL(kept.id)));
}

TEST_F(KeyboardChannelTest, ScrubRemovesContextsFiveMinutesOld) {
  auto ch = channel();
  Command c = command("geheim", t0());
  ch.send({c}, false);
  EXPECT_FALSE(ch.scrubReplyContext(t0() + 299900ms));
  EXPECT_TRUE(fs::exists(ch.replyURL(c.id)));
  EXPECT_TRUE(ch.scrubReplyContext(t0() + 300s));
  EXPECT_FALSE(fs::exists(ch.replyURL(c.id)));
  auto back = ch.readCommands();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0].context);
  put(ch.folder() / "reply-x.json", "{");
  EXPECT_TRUE(ch.scrubReplyContext(t0()));
  EXPECT_FALSE(fs::exists(ch.folder() / "reply-x.json"));
}

TEST_F(KeyboardChannelTest, StateWipeClearAndRemoval) {
  auto ch = channel();
  KeyboardBridge::State s;
  s.profileName = "Privat";
  s.languageName = "Deutsch";
  s.updatedAt = t0();
  ch.write(s, false);
  EXPECT_EQ(ch.readState(), s);
  ch.markWiped(t0());
  EXPECT_EQ(ch.wipedAt(), t0());
  put(base_ / "keyboard-state.json", "{}");
  put(base_ / "keyboard-command.json", "[]");
  put(base_ / "keyboard.log", "log");
  ch.send({command("c")}, false);
  ch.clear();
  EXPECT_FALSE(ch.readState());
  EXPECT_TRUE(replyNames().empty());
  EXPECT_FALSE(fs::exists(base_ / "keyboard-state.json"));
  EXPECT_EQ(ch.wipedAt(), t0());  // clear keeps the wipe marker
  fs::path elsewhere = base_ / "other" / "keyboard.log";
  fs::create_directories(elsewhere.parent_path());
  put(elsewhere, "x");
  Diagnostics::setSharedLogURL(elsewhere);
  ch.removeKeyboardFiles();
  EXPECT_FALSE(fs::exists(ch.folder()));
  EXPECT_FALSE(fs::exists(base_ / "keyboard.log"));
  EXPECT_TRUE(fs::exists(elsewhere));
  fs::path inside = base_ / "shared.log";
  put(inside, "x");
  Diagnostics::setSharedLogURL(base_ / "." / "shared.log");
  ch.removeKeyboardFiles();
  EXPECT_FALSE(fs::exists(inside));
  Diagnostics::setSharedLogURL(std::nullopt);
}

TEST_F(KeyboardChannelTest, WritesIntoAnUnmakeableFolderAreDropped) {
  put(base_ / "blocked", "a file where the base folder should be");
  KeyboardChannel ch(base_ / "blocked");
  KeyboardBridge::State s;
  ch.write(s, true);
  ch.send({command("c")}, true);
  EXPECT_FALSE(ch.readState());
  EXPECT_TRUE(ch.readCommands().empty());
}

}  // namespace
}  // namespace quorvin
