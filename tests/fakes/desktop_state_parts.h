// The parts of a state that the tests take as the application does: the file jobs on
// FFmpeg, the updater configured from the build and shortcut notifications of its own. A
// test that brings its own keeps it.
#pragma once

#include <memory>

#include "app/engine/file_transcription_service.h"
#include "app/engine/updater_controller.h"
#include "app/services/shortcut_notifications.h"
#include "app/state/murvel_app_state_options.h"
#include "platform/media/media_decoder.h"

namespace murvel::testing {

inline MurvelAppStateOptions withDesktopParts(MurvelAppStateOptions options) {
  if (!options.fileTranscriber)
    options.fileTranscriber = std::make_shared<FileTranscriptionService>(std::make_shared<FfmpegMediaDecoder>());
  if (!options.updater) options.updater = std::make_shared<MurvelUpdaterController>();
  if (!options.shortcuts) options.shortcuts = std::make_shared<ShortcutNotifications>();
  return options;
}

}  // namespace murvel::testing
