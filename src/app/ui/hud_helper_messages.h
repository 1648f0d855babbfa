// The lines between the application and its HUD helper process (the HUD on GNOME's
// XWayland, a process of its own because a process has one windowing platform): what
// the HUD shows, where, and the clicks that come back. One JSON object a line.
#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

#include "app/services/dictation_phase.h"
#include "app/ui/hud_texts.h"

namespace murvel {

class HudModel;

// Everything the HUD's model holds.
struct HudSnapshot {
  DictationPhase phase;
  QList<float> bars;
  double elapsed = 0;
  HudContext context;
  bool demoPinned = false;
  HudMeeting meeting;
};

HudSnapshot hudSnapshotOf(const HudModel& model);
void applyHudSnapshot(HudModel& model, const HudSnapshot& state);

// To the helper.
struct HudHelperCommand {
  enum class Kind { state, show, hide };
  Kind kind = Kind::state;
  HudSnapshot state;                                    // state
  HudPlacement placement = HudPlacement::bottomCenter;  // show
};
// From the helper: a click of the view, or that the window is on screen.
enum class HudHelperEvent { shown, clickPill, clickRecordingDot, acceptLearnedWord, dismissLearnedWord };

QByteArray encodeHudHelperCommand(const HudHelperCommand& command);
// Nothing for a line that is not a well-formed command.
std::optional<HudHelperCommand> decodeHudHelperCommand(const QByteArray& line);
QByteArray encodeHudHelperEvent(HudHelperEvent event);
std::optional<HudHelperEvent> decodeHudHelperEvent(const QByteArray& line);

// Cuts complete lines off the front of `buffer`; a line longer than this is dropped.
inline constexpr qsizetype kHudHelperMaxLine = 256 * 1024;
QList<QByteArray> takeHudHelperLines(QByteArray& buffer);

}  // namespace murvel
