// Speech recognition and the speech model's state.
//
// All calls come from the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvel {

class SpeechServices {
public:
  struct SpeechResult {
    std::string text;  // trimmed
    std::int64_t ms = 0;
  };
  // The speech model's state as the problem report names it.
  enum class SpeechStatus { idle, missing, downloading, loading, ready, failed };

  virtual ~SpeechServices() = default;

  // transcribe throws ServiceError and the engine's errors.
  virtual QCoro::Task<SpeechResult> transcribe(std::vector<float> samples, std::string languageCode) = 0;
  virtual QCoro::Task<> warmUpSpeech() = 0;
  virtual SpeechStatus speechStatus(double* downloadProgress) const = 0;
  // Why recognition cannot run now (the speech service's own text); none once it is ready.
  virtual std::optional<std::string> speechNotReadyReason() const = 0;
  // No speech model that a dictation could use: none on disk, or one that failed to load.
  // A model on disk that is still loading is not missing.
  virtual bool speechModelMissing() const { return false; }

  // The speech service's own observable object for the views (speech quality page); none
  // where there is no such object.
  virtual QObject* speechServiceObject() { return nullptr; }
};

}  // namespace murvel
