#include "runtime/asr/recognizer.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "runtime/asr/asr_error.h"
#include "runtime/asr/golden.h"

namespace murvel::asr {
namespace {

class RecognizerTest : public ::testing::Test {
protected:
  void SetUp() override {
    MURVEL_REQUIRE_REFERENCE_DATA();
    RecognizerConfig config;
    config.threads = 2;
    recognizer_ = std::make_unique<Recognizer>(config);
    recognizer_->initialize(Model::load(testing::modelPath("small-v3-a-f16")));
    speech_ = testing::readWav("de-short-hallo");
  }
  Transcript run(const std::vector<float>& samples) {
    DecoderState state = recognizer_->makeDecoderState();
    return recognizer_->transcribe(samples, state);
  }
  std::unique_ptr<Recognizer> recognizer_;
  std::vector<float> speech_;
};

TEST_F(RecognizerTest, TooShortInputGivesAnEmptyTranscript) {
  for (std::size_t n : {0u, 1u, 160u, 319u}) {
    const Transcript t = run(std::vector<float>(n, 0.25f));
    EXPECT_TRUE(t.text.empty()) << n;
    EXPECT_TRUE(t.tokens.empty()) << n;
  }
  EXPECT_NO_THROW(run(std::vector<float>(320, 0.0f)));  // silence of two frames still runs
}

TEST_F(RecognizerTest, NonFiniteSamplesAreRefused) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    auto samples = speech_;
    samples[1000] = bad;
    EXPECT_THROW(run(samples), AsrError);
  }
}

TEST_F(RecognizerTest, OutOfRangeSamplesAreClipped) {
  auto loud = speech_;
  for (std::size_t i = 0; i < loud.size(); i += 97) loud[i] = (i % 2 ? 1e30f : -3.5f);
  auto clipped = loud;
  for (float& x : clipped) x = std::clamp(x, -1.0f, 1.0f);
  const Transcript t = run(loud);
  EXPECT_EQ(t.text, run(clipped).text);
  for (const auto& token : t.tokens) EXPECT_TRUE(std::isfinite(token.probability));
}

TEST_F(RecognizerTest, EveryCallStartsFromAFreshState) {
  EXPECT_EQ(recognizer_->decoderLayerCount(), 2);
  const Transcript first = run(speech_);
  const Transcript second = run(speech_);
  EXPECT_FALSE(first.text.empty());
  EXPECT_EQ(first.text, second.text);
  ASSERT_EQ(first.tokens.size(), second.tokens.size());
  // A state carried over from the first call changes what the decoder predicts.
  DecoderState carried = recognizer_->makeDecoderState();
  recognizer_->transcribe(speech_, carried);
  EXPECT_NE(carried.h[0], recognizer_->makeDecoderState().h[0]);
  EXPECT_EQ(recognizer_->transcribe(speech_, "de").text, first.text);
  EXPECT_DOUBLE_EQ(first.audioSeconds, static_cast<double>(speech_.size()) / 16000.0);
}

TEST_F(RecognizerTest, EachCallTakesTheCpusFreeWhenItStarts) {
  // Five CPUs, so that no case spins more threads than a busy test machine has to give.
  std::optional<double> free = 5.0;
  cpus::ThreadBudget budget([] { return 5; }, [&] { return free; });
  RecognizerConfig config;
  config.budget = &budget;
  Recognizer adaptive(config);
  adaptive.initialize(Model::load(testing::modelPath("small-v3-a-f16")));
  const std::string expected = run(speech_).text;
  struct Case {
    const char* name;
    double free;
    bool refining;  // a language-model job holds a thread meanwhile
    int threads;
  };
  const std::vector<Case> cases = {
      {"quiet: all but two", 5.0, false, 3},  {"hogs on all but two", 2.0, false, 2},
      {"hogs on all but one", 1.0, false, 1}, {"beside a refinement: the larger half", 5.0, true, 2},
      {"everything busy", 0.0, false, 1},
  };
  for (const Case& c : cases) {
    free = c.free;
    cpus::ThreadBudget::Lease refinement;
    if (c.refining) refinement = budget.lease(cpus::Runtime::LanguageModel, 1);
    const Transcript t = adaptive.transcribe(speech_);
    EXPECT_EQ(t.threads, c.threads) << c.name;
    EXPECT_EQ(t.text, expected) << c.name;
  }
  adaptive.setThreads(3);  // a fixed count asks nobody
  free = 0.0;
  EXPECT_EQ(adaptive.transcribe(speech_).threads, 3);
}

// Busy-loop processes, one pinned to each CPU, ended with the object.
class Hogs {
public:
  explicit Hogs(const std::vector<int>& cpus) {
    for (int cpu : cpus) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Hogs() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

private:
  std::vector<pid_t> pids_;
};

TEST_F(RecognizerTest, BesideBusyCpusTakesNoMoreThreadsThanAreFree) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  // All but two busy: other work on the machine can only leave fewer free.
  const std::size_t busy = cpus.size() > 2 ? cpus.size() - 2 : 0;
  Hogs hogs({cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(busy)});
  // The next window starts with the hogs running: a job's end marks it.
  cpus::ThreadBudget::shared().lease(cpus::Runtime::Speech);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Recognizer adaptive;
  adaptive.initialize(Model::load(testing::modelPath("small-v3-a-f16")));
  const Transcript t = adaptive.transcribe(speech_);
  EXPECT_GE(t.threads, 1);
  EXPECT_LE(t.threads, 2);
  EXPECT_EQ(t.text, run(speech_).text);
}

TEST_F(RecognizerTest, WithoutModelsTranscriptionFails) {
  recognizer_->cleanup();
  EXPECT_FALSE(recognizer_->isInitialized());
  EXPECT_EQ(recognizer_->decoderLayerCount(), 0);
  DecoderState state;
  EXPECT_THROW(recognizer_->transcribe(speech_, state), AsrError);
  Recognizer never;
  EXPECT_THROW(never.transcribe(speech_, state), AsrError);
  EXPECT_THROW(never.initialize(nullptr), AsrError);
}

}  // namespace
}  // namespace murvel::asr
