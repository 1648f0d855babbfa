// The files page offscreen, as its tests open it, and meetings to fill it with.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/state/murvel_app_state.h"
#include "app/ui/files/files_page_model.h"
#include "app/ui/page_driver.h"
#include "app/ui/ui_test_support.h"

namespace murvel::testing {

using uitest::QmlScene;

inline std::unique_ptr<QmlScene> filesPage(MurvelAppState& state) {
  auto scene = std::make_unique<QmlScene>(
      QStringLiteral("import QtQuick\nimport Murvel.Views\nFilesSlot { width: 900; height: 2400 }"),
      slotFeatures(state, QStringLiteral("FilesSlot")));
  if (!scene->root()) ADD_FAILURE() << scene->errors().toStdString();
  return scene;
}

inline FilesPageModel* modelOf(QmlScene& scene) {
  QQuickItem* page = scene.find(QStringLiteral("filesPage"));
  return page ? qobject_cast<FilesPageModel*>(page->property("model").value<QObject*>()) : nullptr;
}

inline MeetingRecord meeting(std::string title, std::vector<std::pair<std::string, std::string>> lines, double seconds) {
  MeetingRecord m;
  m.id = Uuid::random();
  m.title = std::move(title);
  m.durationSeconds = seconds;
  double t = 0;
  for (auto& [speaker, text] : lines) {
    TranscriptSegment s;
    s.id = Uuid::random();
    s.startSeconds = t;
    s.endSeconds = t += 4;
    if (!speaker.empty()) s.speaker = speaker;
    s.text = text;
    m.segments.push_back(s);
  }
  return m;
}

// A second of a tone as a plain WAV file.

}  // namespace murvel::testing
