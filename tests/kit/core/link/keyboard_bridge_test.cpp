#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "kit/core/link/keyboard_bridge.h"

namespace quorvin::KeyboardBridge {
namespace {

using namespace std::chrono_literals;
namespace json = murvel::json;

TimePoint t0() { return TimePoint(std::chrono::seconds(1704873600) + std::chrono::milliseconds(250)); }

State sampleState() {
  State s;
  s.sessionUntil = t0() + 300s;
  s.phase = State::Phase::listening;
  s.level = 0.5f;
  s.live = "Hallo";
  s.result = Result{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), Mode::reply, "Text",
                    {{Tone::casual, "Hi"}, {Tone::clear, "Hallo."}}};
  s.issue = State::Issue::tooShort;
  s.commandID = Uuid::random();
  s.profileID = "mail";
  s.profileName = "Mail";
  s.profiles = {{"privat", "Privat"}, {"mail", "Mail"}};
  s.languageName = "Deutsch";
  s.updatedAt = t0();
  return s;
}

TEST(KeyboardBridge, ConstantsAndNames) {
  EXPECT_EQ(commandNotification(), "app.murvel.Murvel.keyboard.command");
  EXPECT_EQ(stateNotification(), "app.murvel.Murvel.keyboard.state");
  EXPECT_EQ(replyTones(), (std::vector<Tone>{Tone::casual, Tone::clear, Tone::polite}));
  EXPECT_EQ(allModes(), (std::vector<Mode>{Mode::dictate, Mode::reply}));
  EXPECT_EQ(sessionLength, 300);
  EXPECT_EQ(commandLifetime, 20);
}

TEST(KeyboardBridge, StateRoundTripsAndOptionalsAreLeftOut) {
  State s = sampleState();
  EXPECT_EQ(State::fromJson(json::parse(s.toJson().dump())), s);
  State bare = s;
  bare.sessionUntil.reset();
  bare.result.reset();
  bare.issue.reset();
  bare.commandID.reset();
  bare.profileID.reset();
  Json j = bare.toJson();
  for (const char* key : {"sessionUntil", "result", "issue", "commandID", "profileID"}) EXPECT_FALSE(j.contains(key));
  EXPECT_EQ(State::fromJson(j), bare);
  for (const char* key : {"sessionUntil", "result", "issue", "commandID", "profileID"}) j[key] = nullptr;
  j["extra"] = "ignored";
  EXPECT_EQ(State::fromJson(j), bare);
  EXPECT_TRUE(j["updatedAt"].is_number_float());
}

TEST(KeyboardBridge, MalformedStatesAndCommandsFail) {
  Json good = sampleState().toJson();
  std::vector<Json> bad;
  for (const char* key : {"languageName", "profiles", "updatedAt", "level", "phase", "live", "profileName"}) {
    Json j = good;
    j.erase(key);
    bad.push_back(j);
  }
  auto with = [&](const char* key, Json v) {
    Json j = good;
    j[key] = std::move(v);
    bad.push_back(j);
  };
  with("issue", "bored");
  with("phase", "Idle");
  with("commandID", "not-a-uuid");
  with("level", "laut");
  with("level", -1e300);  // no float holds it
  Json badDraft = good;
  badDraft["result"]["drafts"][1]["tone"] = "rude";
  bad.push_back(badDraft);
  for (const Json& j : bad) EXPECT_THROW(State::fromJson(j), json::DecodeError) << j.dump();

  Command c{Uuid::random(), Command::Kind::draft, Mode::reply, std::string("Kontext"), Tone::polite, "mail", t0()};
  EXPECT_EQ(Command::fromJson(c.toJson()), c);
  Json cj = c.toJson();
  cj["tone"] = "rude";
  EXPECT_THROW(Command::fromJson(cj), json::DecodeError);
  cj = c.toJson();
  cj["kind"] = "dance";
  EXPECT_THROW(Command::fromJson(cj), json::DecodeError);
  cj = c.toJson();
  cj.erase("context");
  cj["id"] = murvel::text::lowercased(c.id.str());
  EXPECT_EQ(Command::fromJson(cj).context, std::nullopt);
  EXPECT_EQ(Command::fromJson(cj).id, c.id);
  State nan = sampleState();
  nan.level = std::nanf("");
  EXPECT_THROW(nan.toJson(), json::EncodeError);
}

TEST(KeyboardBridge, SessionAndSecondsLeft) {
  State s;
  EXPECT_FALSE(s.isSessionActive(t0()));
  EXPECT_EQ(s.secondsLeft(t0()), 0);
  s.sessionUntil = t0();
  EXPECT_FALSE(s.isSessionActive(t0()));
  EXPECT_EQ(s.secondsLeft(t0()), 0);
  s.sessionUntil = t0() + 200ms;
  EXPECT_TRUE(s.isSessionActive(t0()));
  EXPECT_EQ(s.secondsLeft(t0()), 1);
  s.sessionUntil = t0() + 5s;
  EXPECT_EQ(s.secondsLeft(t0()), 5);
  s.sessionUntil = t0() - 5s;
  EXPECT_EQ(s.secondsLeft(t0()), 0);
  // A value read from a file far in the future saturates instead of overflowing.
  Json j = sampleState().toJson();
  j["sessionUntil"] = 1e300;
  State far = State::fromJson(j);
  EXPECT_TRUE(far.isSessionActive(t0()));
  EXPECT_GT(far.secondsLeft(t0()), 0);
  j["sessionUntil"] = -1e300;
  EXPECT_EQ(State::fromJson(j).secondsLeft(t0()), 0);
}

TEST(KeyboardBridge, WithoutContextAndDrafts) {
  Command c{Uuid::random(), Command::Kind::start, Mode::reply, std::string("Frage?"), std::nullopt, std::nullopt, t0()};
  Command stripped = c.withoutContext();
  EXPECT_EQ(stripped.id, c.id);
  EXPECT_EQ(stripped.sentAt, c.sentAt);
  EXPECT_FALSE(stripped.context);
  c.context.reset();
  EXPECT_EQ(stripped, c);
  Result r{Uuid::random(), Mode::reply, "Text", {{Tone::casual, "eins"}, {Tone::casual, "zwei"}}};
  EXPECT_EQ(r.draft(Tone::casual), "eins");
  EXPECT_EQ(r.draft(Tone::polite), std::nullopt);
}

}  // namespace
}  // namespace quorvin::KeyboardBridge
