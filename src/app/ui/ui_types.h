// Makes the design system and the HUD available to QML: the import "Murvel 1.0" with
// `Theme` (attached colours), `Fonts`, `Design` (level-mark geometry) and the
// "image://symbol/..." provider, and the windows and pages as "Murvel.Views". Call once
// per engine, before loading any view.
#pragma once

#include <QObject>
#include <QVariant>

class QQmlEngine;

namespace murvel {

void registerUiTypes(QQmlEngine& engine);

// `Design` in QML: the pure geometry functions.
class DesignForQml : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  // { barWidth, barHeights: [5] } for the round level mark; `levels` is a list of
  // numbers, or null/undefined for none.
  Q_INVOKABLE QVariantMap levelMark(qreal diameter, bool recording, const QVariant& levels) const;
  // { height, active } for one HUD waveform bar.
  Q_INVOKABLE QVariantMap waveformBar(qreal value) const;
};

}  // namespace murvel
