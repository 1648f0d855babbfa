// Errors of the speech runtime.
#pragma once

#include <stdexcept>
#include <string>

namespace murvel::asr {

// Any failure of the speech runtime: bad input, a model that cannot be used, a failed download.
class AsrError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A model file that is damaged, truncated or of the wrong kind.
class ModelFileError : public AsrError {
public:
  using AsrError::AsrError;
};

// A download asked for while the runtime is offline, or one that failed.
class DownloadError : public AsrError {
public:
  using AsrError::AsrError;
};

}  // namespace murvel::asr
