// The RemoteDesktop session against a portal of our own on a private bus that answers each
// key only when the test lets it: the caller is never held, the keys go out one at a
// time in order, each after the answer to the one before, and a refused key ends what
// follows but for the releases of the keys already down.
#include "platform/portal/remote_desktop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "fakes/fake_remote_desktop_portal.h"
#include "fakes/fake_restore_token_store.h"
#include "system/required_programs.h"

namespace murvel::portal {
namespace {

using namespace std::chrono_literals;
using Key = FakeRemoteDesktopPortal::Key;

constexpr int kControl = 0xffe3;
constexpr int kV = 0x76;

// Runs the session's side (what the window's event loop does) until `done` holds.
bool pumpUntil(RemoteDesktopSession& session, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    session.dispatch();
    if (done()) return true;
    pollfd p{session.fd(), static_cast<short>(POLLIN | (session.wantsWrite() ? POLLOUT : 0)), 0};
    auto wait = 20ms;
    if (auto left = session.timeLeft()) wait = std::min(wait, std::max(*left, 1ms));
    ::poll(&p, 1, static_cast<int>(wait.count()));
  }
  return false;
}

class RemoteDesktopSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(murvel::testing::missingPrograms({{"dbus-daemon", "dbus-daemon"}}), "");
    portal = std::make_unique<FakeRemoteDesktopPortal>();
    ASSERT_TRUE(portal->running()) << "the private bus or the portal on it did not start";
    session = RemoteDesktopSession::create(tokens);
    ASSERT_TRUE(session) << "no session from the portal";
    std::optional<bool> granted;
    session->start([&](bool g) { granted = g; });
    ASSERT_TRUE(pumpUntil(*session, [&] { return granted.has_value(); }));
    ASSERT_TRUE(*granted);
  }
  void TearDown() override {
    session.reset();
    portal.reset();
  }

  // Answers the keys one by one as they arrive, until `count` have been received.
  bool answerEach(size_t count) {
    for (size_t answered = 0; answered < count; ++answered) {
      if (!pumpUntil(*session, [&] { return portal->keys().size() > answered; })) return false;
      portal->answer(1);
    }
    return true;
  }

  FakeRestoreTokenStore tokens;
  std::unique_ptr<FakeRemoteDesktopPortal> portal;
  std::unique_ptr<RemoteDesktopSession> session;
};

TEST_F(RemoteDesktopSessionTest, KeysGoOutInOrderEachAfterTheAnswerBeforeWithoutHoldingTheCaller) {
  // Nothing is answered yet: waiting for the portal here would hold the caller for its
  // time-out and then report failure.
  EXPECT_TRUE(session->typeText("aä"));
  EXPECT_TRUE(session->postPaste(desktop::PasteChord::ctrlV));
  EXPECT_TRUE(session->keysPending());
  ASSERT_TRUE(pumpUntil(*session, [&] { return !portal->keys().empty(); }));

  ASSERT_TRUE(answerEach(8));
  ASSERT_TRUE(pumpUntil(*session, [&] { return !session->keysPending(); }));
  EXPECT_EQ(session->keyFailures(), 0u);
  const std::vector<Key> expected = {{0x61, true},     {0x61, false}, {0xe4, true}, {0xe4, false},
                                     {kControl, true}, {kV, true},    {kV, false},  {kControl, false}};
  EXPECT_EQ(portal->keys(), expected);
  EXPECT_EQ(portal->mostWaiting(), 1) << "a key went out before the one before it was answered";
}

TEST_F(RemoteDesktopSessionTest, ARefusedKeyDropsWhatFollowsButReleasesTheKeysDown) {
  ASSERT_TRUE(session->postPaste(desktop::PasteChord::ctrlV));
  ASSERT_TRUE(session->typeText("x"));
  // Control goes down, "v" is refused: it may have reached the desktop all the same.
  ASSERT_TRUE(answerEach(1));
  ASSERT_TRUE(pumpUntil(*session, [&] { return portal->keys().size() == 2; }));
  portal->refuse();
  portal->answer(10);
  ASSERT_TRUE(pumpUntil(*session, [&] { return !session->keysPending(); }));
  const std::vector<Key> expected = {{kControl, true}, {kV, true}, {kV, false}, {kControl, false}};
  EXPECT_EQ(portal->keys(), expected);
  EXPECT_EQ(session->keyFailures(), 1u);

  // The session goes on with the next text.
  ASSERT_TRUE(session->typeText("y"));
  ASSERT_TRUE(pumpUntil(*session, [&] { return !session->keysPending(); }));
  EXPECT_EQ(portal->keys().size(), 6u);
  EXPECT_EQ(portal->keys().back(), (Key{0x79, false}));
  EXPECT_EQ(session->keyFailures(), 1u);
}

TEST_F(RemoteDesktopSessionTest, EndingTheSessionWithAKeyUnansweredClosesItWithoutWaiting) {
  ASSERT_TRUE(session->typeText("z"));
  ASSERT_TRUE(pumpUntil(*session, [&] { return portal->keys().size() == 1; }));
  session.reset();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (portal->closes() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(portal->closes(), 1);
  EXPECT_EQ(portal->keys().size(), 1u);
}

}  // namespace
}  // namespace murvel::portal
