/*
 * Builds the HUD's captions and works out its position, from the arguments alone and with no state
 * kept. Captions are joined from application, mode and translation code, with the names put in
 * upper case by one helper. The window frame and the compositor's anchor use the same margins and
 * panel size, so a change to these constants moves both alike.
 */
#include "app/ui/hud_texts.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "platform/desktop/paste_chord.h"

namespace murvel {

namespace {

QString upper(const QString& s) {
  return QString::fromStdString(text::uppercased(s.toStdString()));
}

constexpr int kTopMargin = 14;
constexpr int kBottomMargin = 24;

}  // namespace

// On an area of 1920 by 1080 at the origin, x is 960 - 202 = 758; y is 14 at the top, or 1080 - 24
// - 74 = 982 at the bottom.
QRect hudPanelFrame(const QRect& available, HudPlacement placement) {
  // QRect::center() rounds down on even widths one pixel to the left; take the true middle.
  const int x = available.x() + available.width() / 2 - kHudPanelWidth / 2;
  const int y = placement == HudPlacement::topNotch ? available.y() + kTopMargin
                                                    : available.y() + available.height() - kBottomMargin - kHudPanelHeight;
  return QRect(x, y, kHudPanelWidth, kHudPanelHeight);
}

desktop::HudAnchor hudSurfaceAnchor(HudPlacement placement) {
  if (placement == HudPlacement::topNotch) return {desktop::HudEdge::top, kTopMargin, kHudPanelWidth, kHudPanelHeight};
  return {desktop::HudEdge::bottom, kBottomMargin, kHudPanelWidth, kHudPanelHeight};
}

std::vector<desktop::SurfaceRect> hudInputRegion(const QRectF& pill, bool pillShown) {
  if (!pillShown || pill.isEmpty()) return {};
  // Rounds outwards so that no edge pixel is lost: a pill from 10.4 to 110.4 covers 10 to 111, a
  // width of 101.
  const QRect whole = pill.toAlignedRect().intersected(QRect(0, 0, kHudPanelWidth, kHudPanelHeight));
  // A pill wholly outside the panel leaves nothing to click.
  if (whole.isEmpty()) return {};
  return {{whole.x(), whole.y(), whole.width(), whole.height()}};
}

QString modePart(const QString& modeName) {
  const qsizetype at = modeName.indexOf(QStringLiteral(" · "));
  return at < 0 ? modeName : modeName.left(at);
}

// Command mode overrides application, mode and translation. Otherwise "Mail", "Brief · Kurz" and
// "en" give "Mail erkannt · Brief · → en" before the upper casing.
QString funkDestination(const HudContext& c) {
  if (c.commandMode) return QStringLiteral("MARKIERTER TEXT · BEFEHL");
  QString suffix;
  if (!c.translationCode.isEmpty()) suffix = QStringLiteral(" · → ") + c.translationCode;
  const QString caption = c.appName.isEmpty()
                              ? modePart(c.modeName) + suffix
                              : c.appName + QStringLiteral(" erkannt · ") + modePart(c.modeName) + suffix;
  return upper(caption);
}

QString meetingCaption(const HudMeeting& m) {
  if (m.sourceApp.isEmpty()) return QStringLiteral("MEETING-AUFNAHME");
  return QStringLiteral("MEETING-AUFNAHME · ") + upper(m.sourceApp);
}

// Leaves the translation code out, unlike funkDestination; without an application the mode stands
// alone.
QString doneContextLabel(const HudContext& c) {
  if (c.commandMode) return QStringLiteral("BEARBEITET");
  const QString mode = upper(modePart(c.modeName));
  return c.appName.isEmpty() ? mode : upper(c.appName) + QStringLiteral(" · ") + mode;
}

QString copiedCaption(const std::string& targetAppID) {
  // German keyboards label the keys Strg, Umschalt and Einfg.
  switch (desktop::pasteChordFor(targetAppID)) {
    case desktop::PasteChord::ctrlV: return QStringLiteral("KOPIERT · MIT STRG+V EINFÜGEN");
    case desktop::PasteChord::ctrlShiftV: return QStringLiteral("KOPIERT · MIT STRG+UMSCHALT+V EINFÜGEN");
    case desktop::PasteChord::shiftInsert: return QStringLiteral("KOPIERT · MIT UMSCHALT+EINFG EINFÜGEN");
    case desktop::PasteChord::none: break;
  }
  // Without a known chord the caption names no key, just the clipboard.
  return QStringLiteral("KOPIERT · IN DER ZWISCHENABLAGE");
}

QString formatTimer(double seconds) {
  // Clamped far beyond any recording so that the conversion stays defined.
  const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e12) : 0.0;
  // Cuts fractions off, so a second counts once it is complete: 75.9 gives "1:15" and 3725 gives
  // "62:05". NaN and infinity have already become 0.
  const long long whole = static_cast<long long>(std::trunc(clamped));
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString learnedWordLine(const QString& spoken, const QString& written) {
  return QStringLiteral("„") + spoken + QStringLiteral("“ → „") + written + QStringLiteral("“");
}

}  // namespace murvel
