// The texts and the placement of the floating HUD, as pure functions.
#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

#include <string>
#include <vector>

#include "app/services/hud_view.h"
#include "platform/desktop/capabilities.h"

namespace murvel {

enum class HudPlacement { topNotch, bottomCenter };

inline constexpr int kHudPanelWidth = 404;
inline constexpr int kHudPanelHeight = 74;

// The panel's frame on a screen's available area (Qt coordinates: y grows downwards):
// centred horizontally, its top 14 below the top edge, or its bottom 24 above the bottom.
QRect hudPanelFrame(const QRect& available, HudPlacement placement);

// The same place for a surface the compositor positions (the layer shell): the panel's
// size, anchored to the top or bottom edge with the same distance from it.
desktop::HudAnchor hudSurfaceAnchor(HudPlacement placement);

// Where the pointer reaches the HUD on such a surface: the pill, while it shows, rounded
// out to whole pixels and kept inside the panel; nothing at all while it is hidden, so
// that clicks beside it reach the window below.
std::vector<desktop::SurfaceRect> hudInputRegion(const QRectF& pill, bool pillShown);

// "MEETING-AUFNAHME", with " · <APP>" when the call's application is known.
QString meetingCaption(const HudMeeting& meeting);

// The caption of a recording that no speech model can recognise: it is only kept.
inline constexpr const char* kHudNoSpeechModelCaption = "OHNE SPRACHMODELL · WIRD GESICHERT";

// The part of a mode name before the first " · ".
QString modePart(const QString& modeName);
// The destination caption while recording and writing, upper case.
QString funkDestination(const HudContext& context);
// What follows "EINGEFÜGT · " once the text was pasted, upper case.
QString doneContextLabel(const HudContext& context);
// The caption of a text left on the clipboard: how to paste it into the application it was
// for, with the key that application pastes with.
QString copiedCaption(const std::string& targetAppID);
// Elapsed recording time as "m:ss"; negative counts as 0, minutes are not capped.
QString formatTimer(double seconds);
// „spoken“ → „written“
QString learnedWordLine(const QString& spoken, const QString& written);

}  // namespace murvel
