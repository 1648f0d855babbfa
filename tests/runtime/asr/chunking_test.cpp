#include "runtime/asr/chunking.h"

#include "runtime/asr/encoder.h"
#include "runtime/asr/golden.h"
#include "runtime/asr/recognizer.h"

namespace murvel::asr {
namespace {

TEST(PlanChunks, CoresTileTheAudioOnAlignedWindows) {
  const struct {
    int melFrames;
    ChunkSettings settings;
    std::size_t chunks;
  } cases[] = {
      {1, {}, 1},
      {4000, {}, 1},             // 500 encoder frames: still one graph
      {4001, {}, 2},             // 501
      {6001, {}, 3},             // 60 s
      {360001, {}, 121},         // one hour
      {915, {40, 40, 16}, 3},
      {100, {1, 1, 0}, 13},
      {64, {0, 0, -3}, 8},       // nonsense settings are raised to usable ones
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.melFrames);
    const auto chunks = planChunks(c.melFrames, c.settings);
    ASSERT_EQ(chunks.size(), c.chunks);
    int next = 0;
    for (const Chunk& ch : chunks) {
      EXPECT_EQ(ch.melBegin % 8, 0);
      EXPECT_GT(ch.melCount, 0);
      EXPECT_LE(ch.melBegin + ch.melCount, c.melFrames);
      EXPECT_EQ(ch.melBegin / 8 + ch.keepBegin, next);  // cores in order, no gap, no overlap
      EXPECT_LE(ch.keepBegin + ch.keepCount, encoderFrames(ch.melCount));
      EXPECT_LE(ch.keepBegin, std::max(0, c.settings.contextFrames));
      next += ch.keepCount;
    }
    EXPECT_EQ(next, encoderFrames(c.melFrames));
  }
  EXPECT_TRUE(planChunks(0).empty());
}

// The conv front end sees only a few frames around each output, so with context its
// output in every core must equal that of the whole: this pins the window alignment.
// (The blocks' attention is global; with random weights it spreads over the whole input, so
// their outputs are not comparable.) The windowed transcript keeps its frames in order.
TEST(Chunking, WindowsLineUpWithTheWholeEncoding) {
  MURVEL_REQUIRE_REFERENCE_DATA();
  const auto model = Model::load(testing::modelPath("small-v3-a-f16"));
  const auto samples = testing::readWav("de-long-9s");
  const Features f = computeFeatures(samples, model->melSettings());
  CpuBackend backend(2);
  Encoder encoder(model, backend);
  const EncoderOutput whole = encoder.encode(f, 0, f.nFrames, true);
  const int d = model->hparams().dModel;
  const ChunkSettings small{40, 40, 4};
  std::vector<float> joined;
  for (const Chunk& c : planChunks(f.nFrames, small)) {
    const EncoderOutput part = encoder.encode(f, c.melBegin, c.melCount, true);
    const auto begin = part.subsampled.begin() + static_cast<std::ptrdiff_t>(c.keepBegin) * d;
    joined.insert(joined.end(), begin, begin + static_cast<std::ptrdiff_t>(c.keepCount) * d);
  }
  ASSERT_EQ(joined.size(), whole.subsampled.size());
  EXPECT_LE(testing::compare(joined, whole.subsampled).relRms, 1e-5);

  RecognizerConfig config;
  config.threads = 2;
  config.chunks = small;
  Recognizer recognizer(config);
  recognizer.initialize(model);
  DecoderState state = recognizer.makeDecoderState();
  const Transcript t = recognizer.transcribe(samples, state);
  ASSERT_FALSE(t.tokens.empty());
  int last = 0;
  for (const auto& token : t.tokens) {
    EXPECT_GE(token.frame, last);
    EXPECT_LT(token.frame, whole.nFrames);
    last = token.frame;
  }
}

}  // namespace
}  // namespace murvel::asr
