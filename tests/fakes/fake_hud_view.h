// A HUD that only takes note of what it is given and whether it is shown.
#pragma once

#include <memory>
#include <optional>

#include "app/services/hud_view.h"
#include "fakes/fake_journal.h"

namespace murvel::testing {

class FakeHudView : public HudView {
public:
  explicit FakeHudView(std::shared_ptr<FakeJournal> journal) : journal_(std::move(journal)) {}

  // ---- Script
  bool available = true;  // canShow

  // ---- Observations
  DictationPhase phase;
  QList<float> bars;
  double elapsed = 0;
  HudContext context;
  bool demoPinned = false;
  HudMeeting meeting;
  bool visible = false;
  int shows = 0;
  std::optional<HUDPosition> position;  // of the last show

  void setPhase(const DictationPhase& p) override { phase = p; }
  void setSpectrumBars(const QList<float>& b) override { bars = b; }
  void setRecordingElapsed(double seconds) override { elapsed = seconds; }
  void setContext(const HudContext& c) override { context = c; }
  void setDemoPinned(bool pinned) override { demoPinned = pinned; }
  void setMeeting(const HudMeeting& m) override { meeting = m; }
  bool canShow() const override { return available; }
  void show(HUDPosition p) override {
    journal_->add("hud.show");
    visible = true;
    position = p;
    ++shows;
  }
  void hide() override {
    journal_->add("hud.hide");
    visible = false;
  }

private:
  std::shared_ptr<FakeJournal> journal_;
};

}  // namespace murvel::testing
