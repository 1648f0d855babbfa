// The screenshot mode ("--render-qa-dir="): the wizard, the studio pages and the HUD,
// filled with a fixed demonstration history, drawn off screen into ten PNG files. The
// user's history is swapped out only in memory, and no save reaches the workspace file
// while it is.
#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>

#include <vector>

#include "base/iso_date.h"
#include "core/workspace/dictation_record.h"
#include "core/workspace/meeting.h"

class QQmlEngine;

namespace murvel {

class HudModel;
class MurvelAppState;

// Three dictations, newest first, the latest two minutes before `now`.
std::vector<DictationRecord> demonstrationHistory(TimePoint now);
// The demonstration's meeting, shown on the files page in place of the user's own.
std::vector<MeetingRecord> demonstrationMeetings(TimePoint now);

// One picture to make: the file name, the QML that draws it (its root gets `appState`
// and, for the HUD, `hud`), the size in logical pixels and the appearance.
struct Screenshot {
  QString fileName;
  QString qml;
  QSize size;
  bool dark = false;
};
// In the order they are made, with the state changes between them done by the mode.
const std::vector<Screenshot>& qaScreenshots();

// Draws the QML in a window that is never shown, after a 0.15 s turn of the event loop,
// and writes the PNG (through a temporary file). False when nothing was written.
bool renderViewToPNG(QQmlEngine& engine, const QString& qml, const QVariantMap& properties, QSize size, bool dark,
                     const QString& path);

// Returns how many of the pictures were written. Runs on the main thread and turns the
// event loop while it waits, so the state's start-up work runs in between.
int renderQAScreenshots(MurvelAppState& state, QQmlEngine& engine, HudModel* hud, const QString& outputDir,
                        int startupWaitMs = 3000);

}  // namespace murvel
