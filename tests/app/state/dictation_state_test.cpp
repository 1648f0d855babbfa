// The dictation on its own: it shows itself only through the links it is given, so two
// can run side by side without a root.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/state/dictation_state.h"
#include "fakes/fake_dictation_services.h"
#include "feature_harness.h"

namespace murvel {
namespace {

using Strings = std::vector<std::string>;

// What a root would be for one dictation: the phase and the HUD calls, written down.
struct RecordedLinks {
  DictationPhase phase;
  bool meetingRecording = false;
  Strings calls;

  DictationLinks links() {
    return {[this]() -> const DictationPhase& { return phase; },
            [this](DictationPhase p) {
              calls.push_back("phase:" + std::string(p.name()));
              phase = std::move(p);
            },
            [this] { calls.push_back("show"); },
            [this] { calls.push_back("hide"); },
            [this](double seconds) { calls.push_back("autoHide:" + std::to_string(static_cast<int>(seconds * 10))); },
            [this] { calls.push_back("claim"); },
            [this] { return meetingRecording; }};
  }
};

// Whether the dictation's own recorder runs, by its journal.
bool recording(const testing::FakeDictationServices& fakes) {
  const Strings& e = fakes.journal->events;
  return std::count(e.begin(), e.end(), "recorder.start") > std::count(e.begin(), e.end(), "recorder.stop");
}

struct OneDictation {
  explicit OneDictation(testing::FeatureHarness& h) : fakes(h.scheduler), dictation(h.context(&services)) {
    dictation.setLinks(recorded.links());
  }
  testing::FakeDictationServices fakes;
  DictationServices services = fakes.roles();
  RecordedLinks recorded;
  DictationState dictation;
};

TEST(DictationFeature, TwoDictationsSideBySideKeepToTheirOwnServicesAndLinks) {
  testing::FeatureHarness h("dictation-two");
  OneDictation first(h);
  OneDictation second(h);
  first.fakes.context->snapshot = ActiveAppSnapshot{"Kate", "kate", "notes.txt — Kate", std::nullopt};

  first.dictation.startDictation(true);
  EXPECT_EQ(first.recorded.phase, DictationPhase::recording(true));
  EXPECT_EQ(first.recorded.calls, (Strings{"claim", "phase:recording", "show"}));
  EXPECT_EQ(first.dictation.activeAppName(), std::optional<std::string>("Kate"));
  EXPECT_TRUE(recording(first.fakes));
  // The other one neither records nor shows anything.
  EXPECT_FALSE(recording(second.fakes));
  EXPECT_TRUE(second.recorded.calls.empty());
  EXPECT_EQ(second.recorded.phase, DictationPhase::idle());

  // A toggle of the second starts it; the first one's cancel ends only its own.
  second.dictation.toggleDictation();
  EXPECT_TRUE(recording(second.fakes));
  first.dictation.cancelDictation();
  EXPECT_FALSE(recording(first.fakes));
  EXPECT_EQ(first.recorded.phase, DictationPhase::idle());
  EXPECT_EQ(first.recorded.calls.back(), "hide");
  EXPECT_TRUE(recording(second.fakes));
  EXPECT_EQ(second.recorded.phase, DictationPhase::recording(true));
}

TEST(DictationFeature, TheLinksDecideWhetherItMayStart) {
  testing::FeatureHarness h("dictation-links");
  struct Case {
    const char* name;
    void (*arrange)(RecordedLinks&);
  };
  const Case refused[] = {
      {"a meeting records", [](RecordedLinks& l) { l.meetingRecording = true; }},
      {"the phase is busy", [](RecordedLinks& l) { l.phase = DictationPhase::transcribing(); }},
  };
  for (const Case& c : refused) {
    OneDictation one(h);
    c.arrange(one.recorded);
    one.dictation.startDictation(false);
    EXPECT_FALSE(recording(one.fakes)) << c.name;
    EXPECT_TRUE(one.recorded.calls.empty()) << c.name;
  }
}

}  // namespace
}  // namespace murvel
