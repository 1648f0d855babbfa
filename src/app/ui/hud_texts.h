// The texts and the placement of the floating HUD, as pure functions.
#pragma once

#include <QRect>
#include <QString>

namespace murvel {

enum class HudPlacement { topNotch, bottomCenter };

inline constexpr int kHudPanelWidth = 404;
inline constexpr int kHudPanelHeight = 74;

// The panel's frame on a screen's available area (Qt coordinates: y grows downwards):
// centred horizontally, its top 14 below the top edge, or its bottom 24 above the bottom.
QRect hudPanelFrame(const QRect& available, HudPlacement placement);

struct HudContext {
  QString appName;         // the dictation's target application; empty when unknown
  QString modeName;        // the resolved writing mode
  bool commandMode = false;
  QString translationCode;  // ISO code when the result is translated into a concrete language
};

// The part of a mode name before the first " · ".
QString modePart(const QString& modeName);
// The destination caption while recording and writing, upper case.
QString funkDestination(const HudContext& context);
// What follows "EINGEFÜGT · " once the text was pasted, upper case.
QString doneContextLabel(const HudContext& context);
// Elapsed recording time as "m:ss"; negative counts as 0, minutes are not capped.
QString formatTimer(double seconds);
// „spoken“ → „written“
QString learnedWordLine(const QString& spoken, const QString& written);

}  // namespace murvel
