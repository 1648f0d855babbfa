/*
 * Turns audio samples into text and timed tokens, with one mutex guarding the loaded session.
 * initialize builds a Session holding the model, back end, encoder and decoder; transcribe then
 * computes features, encodes them in windows, joins the frames each window keeps and decodes them
 * in one pass. The decoded ids become pieces, times and text. The lock is held for a whole
 * transcription, so other locking calls, cleanup included, wait for it.
 */
#include "runtime/asr/recognizer.h"

#include <algorithm>
#include <cmath>

#include "runtime/asr/asr_error.h"
#include "runtime/asr/encoder.h"
#include "runtime/asr/vocabulary.h"

namespace murvel::asr {

// Member order matters: encoder and decoder are built from model and backend, so those two must be
// declared first. Destruction runs in reverse, so the users go before what they use.
struct Recognizer::Session {
  Session(std::shared_ptr<const Model> m, int threads, ggml_backend_dev_t device)
      : model(std::move(m)), backend(threads, device), encoder(model, backend), decoder(model, backend) {}
  std::shared_ptr<const Model> model;
  CpuBackend backend;
  Encoder encoder;
  Decoder decoder;
};

Recognizer::Recognizer(RecognizerConfig config) : config_(config) {}

// Defined here, where Session is complete, because unique_ptr needs the full type to delete it.
Recognizer::~Recognizer() = default;

// Builds and configures the new session before taking the lock. If that throws, the previous
// session stays in place, and a running transcription holds up only the final swap.
void Recognizer::initialize(std::shared_ptr<const Model> model) {
  if (!model) throw AsrError("Speech runtime: no model to initialise the recogniser with");
  auto session = std::make_unique<Session>(
      std::move(model), config_.threads > 0 ? config_.threads : defaultThreadCount(), config_.device);
  session->backend.setPausing(config_.pauseBetweenGraphs);
  session->encoder.setContiguousAttention(config_.contiguousAttention);
  session->encoder.setFastAttention(config_.fastAttention);
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

bool Recognizer::isInitialized() const {
  std::lock_guard lock(mutex_);
  return session_ != nullptr;
}

int Recognizer::decoderLayerCount() const {
  std::lock_guard lock(mutex_);
  return session_ ? session_->model->hparams().predLayers : 0;
}

// Without a model the result is a default state rather than an error.
DecoderState Recognizer::makeDecoderState() const {
  std::lock_guard lock(mutex_);
  if (!session_) return DecoderState();
  return DecoderState(session_->model->hparams().predLayers, session_->model->hparams().predDim);
}

// Negative counts become 0. A fixed count reaches the back end at once; with 0 the old count stays
// there until the next transcribe takes a lease.
void Recognizer::setThreads(int threads) {
  std::lock_guard lock(mutex_);
  config_.threads = std::max(0, threads);
  if (session_ && config_.threads > 0) session_->backend.setThreads(config_.threads);
}

Transcript Recognizer::transcribe(std::span<const float> samples, const std::optional<std::string>& language) {
  DecoderState state;  // sized by the decoder on first use
  return transcribe(samples, state, language);
}

void Recognizer::cleanup() {
  std::lock_guard lock(mutex_);
  session_.reset();
}

Transcript Recognizer::transcribe(std::span<const float> samples, DecoderState& state,
                                  const std::optional<std::string>& /*language*/) {
  std::lock_guard lock(mutex_);
  if (!session_) throw AsrError("Speech runtime: the recogniser has no model loaded");
  Transcript out;
  out.audioSeconds = static_cast<double>(samples.size()) / kSampleRate;
  if (!std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); }))
    throw AsrError("Speech runtime: the audio contains values that are not numbers");
  const Model& model = *session_->model;
  // Declared outside the if so that the lease lives until the call returns, covering features,
  // encoding and decoding. With a fixed count it stays empty.
  cpus::ThreadBudget::Lease lease;
  if (config_.threads <= 0)
    lease = (config_.budget ? *config_.budget : cpus::ThreadBudget::shared()).lease(cpus::Runtime::Speech);
  const int threads = config_.threads > 0 ? config_.threads : lease.threads();
  if (session_->backend.threads() != threads) session_->backend.setThreads(threads);
  out.threads = threads;
  const Features features = computeFeatures(samples, model.melSettings(), threads);  // clips to +-1
  // Too little audio for one frame: audioSeconds and threads are already filled in, and state has
  // not been touched.
  if (features.nFrames == 0) return out;

  // Encode window by window, keeping each core; see chunking.h for the rule.
  const int p = model.hparams().predDim;
  std::vector<float> joint;
  int frames = 0;
  for (const Chunk& c : planChunks(features.nFrames, config_.chunks)) {
    const EncoderOutput enc = session_->encoder.encode(features, c.melBegin, c.melCount);
    // Each frame is p consecutive floats, so with p = 640 a keepBegin of 10 starts at float 6400.
    // The frames outside the kept range are dropped.
    const auto begin = enc.jointProjected.begin() + static_cast<std::ptrdiff_t>(c.keepBegin) * p;
    joint.insert(joint.end(), begin, begin + static_cast<std::ptrdiff_t>(c.keepCount) * p);
    frames += c.keepCount;
  }

  // Decodes the joined frames in one go, so the decoder's state runs on across window borders and
  // frame numbers count from the start of the audio.
  const auto decoded = session_->decoder.decode(joint, frames, state);
  session_->backend.pause();  // nothing follows until the next call
  const auto& vocab = model.file().vocabulary();
  std::vector<std::string> pieces;
  std::vector<TimeSpan> spans;
  const int factor = model.hparams().subsampling;
  for (const DecodedToken& d : decoded) {
    pieces.push_back(vocab[static_cast<std::size_t>(d.id)]);
    // Spans are in 10 ms steps. With a factor of 8, frame 5 lasting 2 frames gives 40 to 56, which
    // becomes 0.40 to 0.56 s below.
    spans.push_back({factor * d.frame, factor * (d.frame + d.duration)});
  }
  // Must run before the tokens are built, as they take their times from spans. Their frame and
  // duration still come straight from the decoder.
  collapsePunctuationTimes(pieces, spans);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    TranscriptToken t;
    t.id = decoded[i].id;
    t.piece = pieces[i];
    t.frame = decoded[i].frame;
    t.duration = decoded[i].duration;
    t.start = spans[i].start / 100.0;
    t.end = spans[i].end / 100.0;
    t.probability = decoded[i].probability;
    t.wordStart = isWordStart(pieces[i]);
    out.tokens.push_back(std::move(t));
  }
  out.text = detokenize(pieces);
  return out;
}

}  // namespace murvel::asr
