/*
 * Turns the buffers of an engine's tap into the samples of one recording. Control calls run one at
 * a time through withEngine, while the tap path takes only the state lock, so audio can keep
 * arriving during a control call. A buffer passes from handle through convert into the recording
 * or, while merely armed, into the pre-roll ring. Starting on an armed, running engine puts the
 * newest pre-roll at the head of the recording; stopping takes the samples out before it waits for
 * the engine, then gates them. A configuration change goes to a shared queue, which reopens the
 * input.
 */
#include "kit/speech/audio_capture.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <soxr.h>

#include "kit/core/foundation/app_config.h"
#include "kit/core/foundation/diagnostics.h"
#include "kit/core/foundation/executor.h"
#include "kit/core/foundation/system_log.h"
#include "kit/speech/live_recognizer.h"

namespace quorvin {

namespace {

const SystemLog& audioLog() {
  static const SystemLog log(AppConfig::logSubsystem(), "audio");
  return log;
}

// One queue for every capture's restarts, so device changes are handled one at a time,
// in order, off the notifying thread. Never destroyed: a restart may outlive its capture.
SerialExecutor& restartQueue() {
  static auto* queue = new SerialExecutor();
  return *queue;
}

// Indexed by the enum's value, so the order must follow EngineCall in the header;
// engineCallFromRaw turns an index back into a call.
constexpr std::string_view callNames[] = {"start", "stop", "arm", "disarm", "restart", "reset", "format"};

uint64_t uptimeNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Linux gives a process's first thread the process id as its thread id.
bool onMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

std::string shortTypeName(const std::string& qualified) {
  const size_t at = qualified.rfind("::");
  return at == std::string::npos ? qualified : qualified.substr(at + 2);
}

}  // namespace

float AudioLevel::rms(const PcmBuffer& buffer) {
  const float* samples = buffer.floatChannel(0);
  const uint32_t n = buffer.frameLength();
  if (!samples || n == 0) return 0;
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const float r = static_cast<float>(std::sqrt(sum / n));
  // The lower bound keeps log10 away from zero. An RMS of 0.1 is -20 dB and gives 0.6; silence is
  // -100 dB and gives -1, which becomes 0 below.
  const float level = (20.0f * std::log10(std::max(r, 0.00001f)) + 50.0f) / 50.0f;
  // Negated so that a NaN level also ends as 0.
  if (!(level > 0)) return 0;
  return std::min(level, 1.0f);
}

MonoResampler::MonoResampler(double inputRate, double outputRate)
    : inputRate_(inputRate), passThrough_(inputRate == outputRate) {
  // Equal rates need no filter. With unequal ones, a rate that is zero, negative or NaN leaves
  // soxr_ null, and isValid answers false.
  if (passThrough_ || !(inputRate > 0) || !(outputRate > 0)) return;
  soxr_error_t error = nullptr;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(inputRate, outputRate, 1, &error, nullptr, &quality, nullptr);
  if (error) soxr_ = nullptr;
}

MonoResampler::~MonoResampler() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

std::optional<std::vector<float>> MonoResampler::process(std::span<const float> input, size_t capacity) {
  if (passThrough_) {
    const size_t n = std::min(input.size(), capacity);
    return std::vector<float>(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (!soxr_) return std::nullopt;
  std::vector<float> out(capacity);
  size_t used = 0, made = 0;
  // The filter holds some input back, so the first calls may make few samples or none; the vector
  // is cut to what was really made.
  if (soxr_process(static_cast<soxr_t>(soxr_), input.data(), input.size(), &used, out.data(), out.size(), &made))
    return std::nullopt;
  out.resize(made);
  return out;
}

std::string_view AudioCapture::rawValue(EngineCall call) { return callNames[static_cast<size_t>(call)]; }

std::optional<AudioCapture::EngineCall> AudioCapture::engineCallFromRaw(std::string_view raw) {
  for (size_t i = 0; i < std::size(callNames); ++i)
    if (callNames[i] == raw) return static_cast<EngineCall>(i);
  return std::nullopt;
}

AudioCapture::AudioCapture(std::shared_ptr<MicrophoneEngine> engine, MakeEngine makeEngine,
                           std::function<void()> onInputLost)
    : engine_(std::move(engine)),
      makeEngine_(std::move(makeEngine)),
      onInputLost_(std::move(onInputLost)),
      monotonicNanoseconds_(uptimeNanoseconds),
      isMainThread_(onMainThread),
      reportMainWait_([](EngineCall call, uint64_t ms) {
        Diagnostics::note("Main wartete " + std::to_string(ms) + " ms auf das Mikrofon (" +
                          std::string(rawValue(call)) + ")");
      }) {}

// Captures have to come from here: installTap relies on weak_from_this, which is empty unless a
// shared_ptr owns the object, and only here is the change callback set.
std::shared_ptr<AudioCapture> AudioCapture::make(std::shared_ptr<MicrophoneEngine> engine, MakeEngine makeEngine,
                                                 std::function<void()> onInputLost) {
  auto capture = std::make_shared<AudioCapture>(std::move(engine), std::move(makeEngine), std::move(onInputLost));
  // The capture owns the engine, so a strong reference in the engine's callback would form a
  // cycle. The queued task checks again, since the capture may go while it waits.
  std::weak_ptr<AudioCapture> weak = capture;
  capture->engine_->setOnConfigurationChange([weak] {
    if (!weak.lock()) return;
    restartQueue().post([weak] {
      if (auto self = weak.lock()) self->restartAfterConfigurationChange();
    });
  });
  return capture;
}

std::shared_ptr<AudioCapture> AudioCapture::make() {
  return make(SystemMicrophoneEngine::make(), [] { return SystemMicrophoneEngine::make(); }, [] {});
}

// handle copies the callback before calling it, so the old one may still be running when this
// returns.
void AudioCapture::setOnBuffer(BufferCallback callback) {
  std::lock_guard l(lock_);
  onBuffer_ = std::move(callback);
}

void AudioCapture::setOnLevel(LevelCallback callback) {
  std::lock_guard l(lock_);
  onLevel_ = std::move(callback);
}

void AudioCapture::setOnEngineLockContended(std::function<void(EngineCall)> callback) {
  std::lock_guard l(lock_);
  onEngineLockContended_ = std::move(callback);
}

void AudioCapture::setMonotonicNanoseconds(std::function<uint64_t()> clock) {
  std::lock_guard l(lock_);
  monotonicNanoseconds_ = std::move(clock);
}

void AudioCapture::setIsMainThread(std::function<bool()> test) {
  std::lock_guard l(lock_);
  isMainThread_ = std::move(test);
}

void AudioCapture::setReportMainWait(std::function<void(EngineCall, uint64_t)> report) {
  std::lock_guard l(lock_);
  reportMainWait_ = std::move(report);
}

// Runs the operation under the engine lock and returns its result; only a call that finds the lock
// taken is timed. The lock is not recursive, so an operation must not call a method that comes
// through here again.
template <class F>
auto AudioCapture::withEngine(EngineCall call, F&& operation) -> decltype(operation()) {
  // Reports after the engine lock was released, also when the operation throws.
  struct Report {
    AudioCapture& capture;
    EngineCall call;
    uint64_t waited = 0;
    bool onMain = false;
    ~Report() {
      // Only waits above 100 ms on the main thread are reported: exactly 100 ms is not,
      // 250,000,000 ns is passed on as 250.
      if (!onMain || waited <= 100'000'000) return;
      std::function<void(EngineCall, uint64_t)> report;
      {
        std::lock_guard l(capture.lock_);
        report = capture.reportMainWait_;
      }
      if (report) report(call, waited / 1'000'000);
    }
  } report{*this, call};
  // Declared after the report and so destroyed before it, which is what frees the lock before the
  // report runs.
  std::unique_lock engine(engineLock_, std::try_to_lock);
  if (!engine.owns_lock()) {
    std::function<void(EngineCall)> contended;
    std::function<uint64_t()> clock;
    std::function<bool()> isMain;
    {
      std::lock_guard l(lock_);
      contended = onEngineLockContended_;
      clock = monotonicNanoseconds_;
      isMain = isMainThread_;
    }
    if (contended) contended(call);
    const uint64_t before = clock();
    engine.lock();
    const uint64_t after = clock();
    // A clock that steps back counts as no wait instead of wrapping the unsigned difference.
    report.waited = after > before ? after - before : 0;
    if (report.waited > 100'000'000) report.onMain = isMain();
  }
  return operation();
}

void AudioCapture::configureVoiceProcessing() {
  if (engine_->isVoiceProcessingEnabled() != usesVoiceProcessing) {
    try {
      engine_->setVoiceProcessingEnabled(usesVoiceProcessing);
    } catch (...) {
      audioLog().info("Aufnahme: Sprachfilter aus (Einschalten fehlgeschlagen)");
      // A failed switch does not end the start: prepareInput goes on with whatever format the
      // engine offers.
      return;
    }
  }
  audioLog().info(std::string("Aufnahme: Sprachfilter ") + (engine_->isVoiceProcessingEnabled() ? "an" : "aus"));
}

// Stores a null resampler when the rate is unusable, so that convert drops buffers instead of
// using the converter of an earlier format. The resampler is built before the state lock is taken,
// which keeps the tap path from waiting for it.
bool AudioCapture::prepareConverter(const AudioFormat& format) {
  // The first channel of a multi-channel input goes through as one float channel.
  auto resampler = std::make_shared<MonoResampler>(format.sampleRate, parakeetSampleRate);
  const bool valid = resampler->isValid();
  std::lock_guard l(lock_);
  conversion_ = {valid ? resampler : nullptr, format.channels > 1};
  return valid;
}

AudioFormat AudioCapture::prepareInput() {
  configureVoiceProcessing();
  auto usable = [&](const AudioFormat& f) { return f.sampleRate > 0 && f.channels != 0 && prepareConverter(f); };
  AudioFormat format = engine_->inputFormat();
  bool ok = usable(format);
  // An unusable format with voice processing on gets a second try with it off. A throw from the
  // switch is ignored because the format is read and checked again anyway.
  if (!ok && engine_->isVoiceProcessingEnabled()) {
    audioLog().info("Aufnahme: Sprachfilter aus (Format unbrauchbar)");
    try {
      engine_->setVoiceProcessingEnabled(false);
    } catch (...) {
    }
    format = engine_->inputFormat();
    ok = usable(format);
  }
  if (!ok) throw SystemSpeechFailure::microphoneUnavailable();
  return format;
}

void AudioCapture::installTap(const AudioFormat& format) {
  std::weak_ptr<AudioCapture> weak = weak_from_this();
  engine_->installTap(format, [weak](PcmBufferPtr buffer) {
    if (auto self = weak.lock()) self->handle(buffer);
  });
}

void AudioCapture::startEngine() {
  const AudioFormat format = prepareInput();
  engine_->removeTap();
  installTap(format);
  engine_->prepare();
  engine_->start();
  // Set only after the engine has started, because a restart acts only on a capture marked as
  // capturing.
  capturing_ = true;
}

void AudioCapture::stopEngine() {
  capturing_ = false;
  if (engine_->isRunning()) engine_->stop();
  engine_->removeTap();
}

void AudioCapture::handle(const PcmBufferPtr& buffer) {
  if (!buffer) return;
  bool collecting;
  LevelCallback onLevel;
  BufferCallback onBuffer;
  {
    // The callbacks are copied out so that they run without the lock and may use the setters
    // themselves.
    std::lock_guard l(lock_);
    collecting = collecting_;
    if (collecting) {
      onLevel = onLevel_;
      onBuffer = onBuffer_;
    }
  }
  if (collecting) {
    if (onLevel) onLevel(AudioLevel::rms(*buffer));
    if (onBuffer) onBuffer(buffer);
    auto converted = convert(*buffer);
    if (!converted) return;
    std::lock_guard l(lock_);
    // stop may have taken the samples during the conversion; adding more now would leave a
    // remainder behind it.
    if (collecting_) samples_.insert(samples_.end(), converted->begin(), converted->end());
    return;
  }
  if (!armed_.load()) return;
  auto converted = convert(*buffer);
  if (!converted || converted->empty()) return;
  std::lock_guard l(lock_);
  // start may have run during the conversion. Its pre-roll snapshot lacks this buffer, so the
  // samples go straight into the recording and leave no gap.
  if (collecting_)
    samples_.insert(samples_.end(), converted->begin(), converted->end());
  else
    appendPreRollLocked(*converted);
}

std::optional<std::vector<float>> AudioCapture::convert(const PcmBuffer& buffer) {
  Conversion conversion;
  {
    std::lock_guard l(lock_);
    // The copy keeps the resampler alive if prepareConverter replaces it meanwhile.
    conversion = conversion_;
  }
  if (!conversion.resampler) return std::nullopt;
  const uint32_t frames = buffer.frameLength();
  std::vector<float> firstChannel;
  std::span<const float> input;
  if (const float* channel = buffer.floatChannel(0)) {
    input = std::span<const float>(channel, frames);
  } else if (const int16_t* data = buffer.int16Data()) {
    const uint32_t stride = std::max<uint32_t>(buffer.format().channels, 1);
    firstChannel.resize(frames);
    // Takes channel 0 out of the interleaved samples: with two channels, indices 0, 2, 4. Dividing
    // by 32768 maps -32768 to -1.
    for (uint32_t i = 0; i < frames; ++i) firstChannel[i] = static_cast<float>(data[i * stride]) / 32768.0f;
    input = firstChannel;
  } else {
    return std::nullopt;
  }
  if (!(buffer.format().sampleRate > 0)) return std::nullopt;
  // Around a device change a buffer may not match the current converter; converting it would alter
  // its speed and pitch, so it is dropped.
  if (buffer.format().sampleRate != conversion.resampler->inputRate()) return std::nullopt;
  // Expected length plus 32 spare samples for output the filter held back: 480 frames at 48000 Hz
  // give 160 + 32 = 192.
  const double capacity = std::floor(parakeetSampleRate / buffer.format().sampleRate * frames) + 32;
  if (capacity > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return conversion.resampler->process(input, static_cast<size_t>(capacity));
}

void AudioCapture::appendPreRollLocked(const std::vector<float>& samples) {
  for (float s : samples) {
    preRoll_[preRollWriteIndex_++] = s;
    if (preRollWriteIndex_ == preRollLength) {
      preRollWriteIndex_ = 0;
      preRollFilled_ = true;
    }
  }
}

std::vector<float> AudioCapture::snapshotPreRollLocked(size_t maxSamples) const {
  // Until the first wrap only the slots below the write index hold samples.
  const size_t available = preRollFilled_ ? preRollLength : preRollWriteIndex_;
  const size_t n = std::min(maxSamples, available);
  std::vector<float> out;
  if (n == 0) return out;
  out.reserve(n);
  // Starts n slots behind the write index; adding the length first avoids unsigned wrap-around.
  // Index 1000 and n 4800 give 1800: slots 1800 to 5599 are read, then 0 to 999.
  size_t at = (preRollWriteIndex_ + preRollLength - n) % preRollLength;
  for (size_t k = 0; k < n; ++k) {
    out.push_back(preRoll_[at]);
    at = (at + 1) % preRollLength;
  }
  return out;
}

void AudioCapture::resetPreRollLocked() {
  preRollWriteIndex_ = 0;
  preRollFilled_ = false;
}

void AudioCapture::start() {
  withEngine(EngineCall::start, [&] {
    // The engine already runs for the pre-roll, so the input is not reopened. Snapshot and
    // collecting_ change under one hold of the lock, so no buffer can slip between them.
    if (armed_.load() && engine_->isRunning()) {
      std::lock_guard l(lock_);
      samples_.clear();
      const auto head = snapshotPreRollLocked(preRollAtStart);
      samples_.insert(samples_.end(), head.begin(), head.end());
      resetPreRollLocked();
      collecting_ = true;
      return;
    }
    {
      std::lock_guard l(lock_);
      samples_.clear();
      resetPreRollLocked();
    }
    // Called without the state lock, which prepareConverter takes itself. If it throws,
    // collecting_ is not set.
    startEngine();
    std::lock_guard l(lock_);
    collecting_ = true;
  });
}

std::vector<float> AudioCapture::stop() {
  std::vector<float> taken;
  {
    std::lock_guard l(lock_);
    // Done before waiting for the engine lock, so the recording ends at the call however long the
    // engine is busy.
    collecting_ = false;
    resetPreRollLocked();
    taken.swap(samples_);
  }
  withEngine(EngineCall::stop, [&] {
    // An armed capture keeps its engine running to fill the pre-roll.
    if (!armed_.load()) stopEngine();
  });
  return applyNearFieldVoiceGate(std::move(taken), static_cast<int>(parakeetSampleRate));
}

void AudioCapture::arm() {
  withEngine(EngineCall::arm, [&] {
    // Set before the engine starts so that its first buffers already reach the pre-roll; undone if
    // the start fails.
    armed_ = true;
    if (engine_->isRunning()) return;
    try {
      startEngine();
    } catch (...) {
      armed_ = false;
      throw;
    }
  });
}

void AudioCapture::disarm() {
  const bool recording = withEngine(EngineCall::disarm, [&] {
    armed_ = false;
    bool collecting;
    {
      std::lock_guard l(lock_);
      resetPreRollLocked();
      // A running recording keeps the engine; its stop then finds armed_ false and shuts the
      // engine down.
      collecting = collecting_;
      if (!collecting) samples_.clear();
    }
    if (!collecting) stopEngine();
    return collecting;
  });
  if (recording) Diagnostics::note("Tastatur-Sitzung vorbei, das Diktat der App behält das Mikrofon");
}

AudioFormat AudioCapture::inputFormat() {
  return withEngine(EngineCall::format, [&] { return engine_->inputFormat(); });
}

double AudioCapture::duration() {
  std::lock_guard l(lock_);
  // Counts converted samples, the pre-roll head included: 8000 are 0.5 s.
  return static_cast<double>(samples_.size()) / 16000.0;
}

void AudioCapture::restartAfterConfigurationChange() {
  enum class Outcome { nothing, restarted, failed };
  std::exception_ptr error;
  const Outcome outcome = withEngine(EngineCall::restart, [&] {
    // The engine may have been stopped on purpose while this restart was queued. Otherwise
    // collecting_ and samples_ stay untouched, so a recording continues across the change.
    if (!capturing_) return Outcome::nothing;
    try {
      if (engine_->isRunning()) engine_->stop();
      const AudioFormat format = prepareInput();
      engine_->removeTap();
      installTap(format);
      engine_->start();
      return Outcome::restarted;
    } catch (...) {
      error = std::current_exception();
      // Further changes are then ignored until start or arm opens the engine again.
      capturing_ = false;
      engine_->removeTap();
      return Outcome::failed;
    }
  });
  if (outcome == Outcome::restarted) {
    Diagnostics::note("Mikrofon gewechselt: Aufnahme läuft weiter");
  } else if (outcome == Outcome::failed) {
    const std::string type = Diagnostics::errorType(error);
    audioLog().error("Mikrofon nach dem Wechsel nicht wieder an: " + shortTypeName(type));
    Diagnostics::note("Mikrofon gewechselt: Neustart gescheitert (" + type + "), Mikrofon aus");
    // Called after the engine lock is released, so the listener may call stop or start.
    if (onInputLost_) onInputLost_();
  }
}

// Measures the RMS of 25 ms frames, decides from their spread whether there is speech, and turns
// down frames far from it. Without speech the result is empty; a recording under half a second,
// 8000 samples at 16 kHz, comes back unchanged.
std::vector<float> AudioCapture::applyNearFieldVoiceGate(std::vector<float> samples, int sampleRate) {
  const size_t count = samples.size();
  if (count == 0 || count < static_cast<size_t>(std::max(sampleRate, 0) / 2)) return samples;
  const size_t frameLength = sampleRate < 40 ? 1 : static_cast<size_t>(sampleRate / 40);
  const size_t n = (count + frameLength - 1) / frameLength;
  std::vector<float> rms(n);
  for (size_t j = 0; j < n; ++j) {
    const size_t start = j * frameLength;
    const size_t end = std::min(start + frameLength, count);
    float sum = 0;
    for (size_t k = start; k < end; ++k) sum += samples[k] * samples[k];
    rms[j] = std::sqrt(sum / static_cast<float>(std::max<size_t>(end - start, 1)));
  }
  std::vector<float> sorted = rms;
  std::sort(sorted.begin(), sorted.end());
  const float nf = static_cast<float>(n);
  // Background and speech level are the 15th and 92nd percentiles, so single outliers hardly
  // count: with 40 frames, sorted entries 6 and 36.
  float floor = sorted[std::min(n - 1, static_cast<size_t>(nf * 0.15f))];
  const float peak = sorted[std::min(n - 1, static_cast<size_t>(nf * 0.92f))];
  bool speech;
  // The louder the background, the higher the peak must be: 0.015 in quiet, 0.033 over a
  // background of 0.02, and a fixed 0.0528 from 0.032 up. The floor used below is held between
  // 0.004 and 0.032.
  if (floor < 0.004f) {
    speech = peak >= 0.015f;
    floor = 0.004f;
  } else if (floor < 0.032f) {
    speech = peak >= std::max(floor * 1.65f, 0.015f);
  } else {
    speech = peak >= 0.0528f;
    floor = 0.032f;
  }
  if (!speech) return {};
  const float a = floor * 1.45f;
  const float b = peak * 0.11f;
  // The highest of three bounds wins: floor 0.02 and peak 0.1 give 0.029 against 0.011 and 0.009.
  const float threshold = std::max(a <= b ? b : a, 0.009f);
  std::vector<bool> keep(n, false);
  int loud = 0;
  for (size_t j = 0; j < n; ++j) {
    if (!(rms[j] >= threshold)) continue;
    ++loud;
    // Keeps 5 frames before and 13 after a loud one, so soft word beginnings and endings survive:
    // frame 20 keeps 15 to 33.
    const size_t from = j >= 5 ? j - 5 : 0;
    const size_t to = std::min(j + 13, n - 1);
    for (size_t k = from; k <= to; ++k) keep[k] = true;
  }
  if (loud <= 4) return {};
  auto gain = [&](size_t j) { return keep[j] ? 1.0f : 0.02f; };
  float prev = gain(0);
  for (size_t j = 0; j < n; ++j) {
    const size_t start = j * frameLength;
    const size_t end = std::min(start + frameLength, count);
    const float width = static_cast<float>(std::max<size_t>(end - start, 1));
    const float g = gain(j);
    // The gain slides from the previous frame's value to this one's, since a jump would click.
    // From 0.02 to 1 over 400 samples, sample 200 gets 0.51.
    for (size_t k = start; k < end; ++k) samples[k] *= prev + (g - prev) * (static_cast<float>(k - start) / width);
    prev = g;
  }
  return samples;
}

}  // namespace quorvin
