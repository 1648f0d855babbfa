/*
 * Checks the bridge that carries commands from system intents to the running app and brings back
 * an answer or an error. run returns a future, the command is handled on the main executor by the
 * handler set there, and that handler answers through a completion callback. The bridge's state is
 * static, so the fixture installs an executor before each test and takes handler and executor away
 * afterwards. The last test covers the error type by itself, without the bridge.
 */
#include <gtest/gtest.h>

#include "kit/core/foundation/l10n.h"
#include "kit/core/link/intents.h"

namespace quorvin {
namespace {

using Bridge = std::future<std::optional<std::string>>;

// A serial executor stands in for the host's main thread.
class IntentBridgeTest : public ::testing::Test {
protected:
  // The bridge keeps a pointer to the fixture's executor, which therefore has to stay alive until
  // TearDown has detached it.
  void SetUp() override { QuorvinIntentBridge::setMainExecutor(&main_); }
  void TearDown() override {
    // The handler is cleared first, while the executor is still set, because this runs as a job on
    // it. Handlers in these tests capture locals of the test body, so none may remain for the next
    // test.
    onMain([] { QuorvinIntentBridge::setHandler(std::nullopt); });
    QuorvinIntentBridge::setMainExecutor(nullptr);
  }
  template <class F>
  void onMain(F f) {
    // Waiting here means the handler is in place before the test goes on, and an exception from f
    // surfaces in the test. Do not call this from a job on main_: it would wait for a job that
    // cannot start until the current one ends.
    main_.submit(f).get();
  }
  SerialExecutor main_;
};

// Takes the result out of the future, so it can be used once per run. An exception of another type
// is not caught and fails the test by itself.
QuorvinIntentError::Case failureOf(Bridge& f) {
  try {
    f.get();
  } catch (const QuorvinIntentError& e) {
    return e.errorCase();
  }
  ADD_FAILURE() << "no intent error";
  // ADD_FAILURE does not return, so some value is needed; the test has already failed by then.
  return QuorvinIntentError::Case::resumeNeedsApp;
}

TEST_F(IntentBridgeTest, WithoutAHandlerTheAppIsNotReady) {
  auto f = QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::finish));
  EXPECT_EQ(failureOf(f), QuorvinIntentError::Case::appNotReady);
  QuorvinIntentError e(QuorvinIntentError::Case::appNotReady);
  EXPECT_EQ(e.eventName(), "appNotReady");
  EXPECT_FALSE(e.showsInApp());
}

TEST_F(IntentBridgeTest, HandlerAnswersAndFailuresPassThrough) {
  std::vector<QuorvinCommand> seen;
  onMain([&] {
    QuorvinIntentBridge::setHandler([&](const QuorvinCommand& c, QuorvinIntentBridge::Outcome done) {
      // Recorded on the main executor before the answer is given. The test waits for each future,
      // so it can read the list afterwards without a lock.
      seen.push_back(c);
      if (c.kind == QuorvinCommand::Kind::copyLast)
        done(std::nullopt, std::make_exception_ptr(QuorvinIntentError(QuorvinIntentError::Case::nothingToCopy)));
      else if (c.kind == QuorvinCommand::Kind::toggle)
        done(c.profileID, nullptr);
      else
        done(std::nullopt, nullptr);
    });
  });
  EXPECT_EQ(QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::pause)).get(), std::nullopt);
  auto copy = QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::copyLast));
  EXPECT_EQ(failureOf(copy), QuorvinIntentError::Case::nothingToCopy);
  EXPECT_EQ(QuorvinIntentBridge::run(QuorvinCommand::toggle("mail")).get(), "mail");
  EXPECT_EQ(QuorvinIntentBridge::run(QuorvinCommand::toggle(std::nullopt)).get(), std::nullopt);
  // Guards the index below, which picks the third run, the toggle with a profile.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], QuorvinCommand::toggle("mail"));
}

// An exception thrown by the handler must arrive in the future just like one passed to the
// callback. Of two answers the first counts, and the second must not throw on the main executor,
// as setting a promise twice would.
TEST_F(IntentBridgeTest, AThrowingOrTwiceCompletingHandlerDoesNotEndTheMainThread) {
  onMain([] {
    QuorvinIntentBridge::setHandler([](const QuorvinCommand& c, QuorvinIntentBridge::Outcome done) {
      if (c.kind == QuorvinCommand::Kind::discard) throw QuorvinIntentError(QuorvinIntentError::Case::dataLocked);
      done(std::string("erst"), nullptr);
      done(std::string("dann"), nullptr);
    });
  });
  auto thrown = QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::discard));
  EXPECT_EQ(failureOf(thrown), QuorvinIntentError::Case::dataLocked);
  EXPECT_EQ(QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::pause)).get(), "erst");
  // The main thread still runs jobs.
  EXPECT_EQ(QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::pause)).get(), "erst");
}

// The handler stores its callback and returns without answering. Since the executor is serial, the
// next onMain job runs after the handler, so pending is set by then. Clearing the handler must not
// break the open run: it is still answered from the test thread, while a new run finds no handler.
TEST_F(IntentBridgeTest, ARunKeepsTheHandlerItRead) {
  QuorvinIntentBridge::Outcome pending;
  onMain([&] {
    QuorvinIntentBridge::setHandler([&](const QuorvinCommand&, QuorvinIntentBridge::Outcome done) { pending = done; });
  });
  auto f = QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::resume));
  onMain([&] {
    EXPECT_TRUE(pending);  // the handler ran and the main thread is free again
    QuorvinIntentBridge::setHandler(std::nullopt);
  });
  pending(std::string("weiter"), nullptr);
  EXPECT_EQ(f.get(), "weiter");
  auto next = QuorvinIntentBridge::run(QuorvinCommand::of(QuorvinCommand::Kind::resume));
  EXPECT_EQ(failureOf(next), QuorvinIntentError::Case::appNotReady);
}

// The message key is the event name behind a fixed prefix, so renaming an event also means
// renaming its text entry. Only the first two cases are not shown in the app.
TEST(QuorvinIntentError, KeysNamesAndTexts) {
  using C = QuorvinIntentError::Case;
  struct Case {
    C c;
    const char* event;
    bool shows;
  } cases[] = {{C::appNotReady, "appNotReady", false},       {C::nothingToCopy, "nothingToCopy", false},
               {C::microphoneDenied, "microphoneDenied", true}, {C::microphoneUndetermined, "microphoneUndetermined", true},
               {C::dataLocked, "dataLocked", true},           {C::newerVersionNeeded, "newerVersionNeeded", true},
               {C::resumeNeedsApp, "resumeNeedsApp", true}};
  for (const Case& c : cases) {
    QuorvinIntentError e(c.c);
    EXPECT_EQ(e.messageKey(), std::string("intent.error.") + c.event);
    EXPECT_EQ(e.eventName(), c.event);
    EXPECT_EQ(e.showsInApp(), c.shows);
    std::string text = e.localizedStringResource();
    EXPECT_FALSE(text.empty());
    // The placeholder for the app name must have been replaced before the text reaches the user.
    EXPECT_EQ(text.find("@APP@"), std::string::npos);
    EXPECT_EQ(text, L10n::string(e.messageKey()));
  }
}

}  // namespace
}  // namespace quorvin
