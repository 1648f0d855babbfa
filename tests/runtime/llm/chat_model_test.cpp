#include "runtime/llm/chat_model.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/llm/tiny_gguf.h"
#include "runtime/llm/valid_utf8.h"

namespace murvel::llm {
namespace {

namespace fs = std::filesystem;
using testing::TinyFlavour;

fs::path modelFile(TinyFlavour flavour) {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("murvel-llm-test-" + std::to_string(::getpid()));
    fs::create_directories(d);
    testing::TinyModelShape q;
    testing::writeTinyModel(d / "qwen3.gguf", q);
    testing::TinyModelShape g;
    g.flavour = TinyFlavour::gemma3;
    g.seed = 7;
    testing::writeTinyModel(d / "gemma3.gguf", g);
    return d;
  }();
  return dir / (flavour == TinyFlavour::qwen3 ? "qwen3.gguf" : "gemma3.gguf");
}

std::shared_ptr<ChatModel> load(TinyFlavour flavour) {
  ModelOptions o;
  o.threads = 2;
  o.contextLength = 1024;
  return ChatModel::load(modelFile(flavour), o);
}

GenerationParams budget(int n) {
  GenerationParams p;
  p.maxNewTokens = n;
  return p;
}

TEST(ChatModel, RendersChatMLWithThinkingSwitchedOff) {
  auto m = load(TinyFlavour::qwen3);
  std::vector<ChatMessage> chat{{"system", "Sei knapp."}, {"user", "Hallo du"}};
  const std::string base =
      "<|im_start|>system\nSei knapp.<|im_end|>\n<|im_start|>user\nHallo du<|im_end|>\n<|im_start|>assistant\n";
  EXPECT_EQ(m->renderChat(chat, true), base);
  EXPECT_EQ(m->renderChat(chat, true, TemplateOptions{false}), base + "<think>\n\n</think>\n\n");
  EXPECT_EQ(m->renderChat(chat, true, TemplateOptions{true}), base);

  auto ids = m->tokenize("<|im_start|><think>");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(m->tokenText(ids[0]), "<|im_start|>");
  EXPECT_EQ(m->tokenText(ids[1]), "<think>");
}

TEST(ChatModel, GemmaMergesTheSystemTextIntoTheFirstUserTurn) {
  auto m = load(TinyFlavour::gemma3);
  std::vector<ChatMessage> chat{{"system", "Sei knapp."}, {"user", "Hallo du"}};
  EXPECT_EQ(m->renderChat(chat, true),
            "<start_of_turn>user\nSei knapp.\n\nHallo du<end_of_turn>\n<start_of_turn>model\n");
  auto ids = m->tokenize("<start_of_turn>user");
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(m->tokenText(ids[0]), "<bos>");  // the vocabulary asks for a leading BOS
  EXPECT_EQ(m->tokenText(ids[1]), "<start_of_turn>");
}

class ChatModelFlavours : public ::testing::TestWithParam<TinyFlavour> {};

TEST_P(ChatModelFlavours, GreedyDecodingIsRepeatableAndStopsAtTheBudget) {
  auto m = load(GetParam());
  auto a = m->newSession("Du glättest Diktate.", budget(9))->respond("ich komme am montag").get();
  auto b = m->newSession("Du glättest Diktate.", budget(9))->respond("ich komme am montag").get();
  EXPECT_EQ(a.text, b.text);
  EXPECT_FALSE(a.text.empty());
  EXPECT_EQ(a.stats.generatedTokens, 9);
  EXPECT_TRUE(a.stats.endedByBudget);
  EXPECT_GT(a.stats.promptTokens, 5);

  auto c = m->newSession("Du glättest Diktate.", budget(3))->respond("ich komme am montag").get();
  EXPECT_EQ(c.stats.generatedTokens, 3);
  // Greedy: a shorter budget yields a prefix of the longer answer.
  EXPECT_EQ(a.text.rfind(c.text.substr(0, c.text.size() > 3 ? c.text.size() - 3 : 0), 0), 0u);
}

TEST_P(ChatModelFlavours, ForkDecodesExactlyLikeAFreshDecodeSplitAtTheInstructions) {
  const std::string system = "Du bist ein Assistent, der Diktate glättet. Antworte nur mit dem Text.";
  auto m = load(GetParam());
  auto cached = m->newSession(system, budget(4));
  auto first = cached->respond("erster text der noch nichts bedeutet").get();
  EXPECT_EQ(first.stats.reusedTokens, 0);
  // Another conversation in between replaces what the context holds.
  m->newSession("Ganz andere Anweisung.", budget(4))->respond("irgendwas").get();

  auto fork = cached->fork();
  fork->setParams(budget(12));
  EXPECT_EQ(cached->params().maxNewTokens, 4);
  EXPECT_EQ(fork->instructions(), system);
  auto forked = fork->respond("kannst du mir die datei schicken").get();
  EXPECT_GT(forked.stats.reusedTokens, 10);
  EXPECT_EQ(forked.stats.generatedTokens, 12);

  // A fresh model decodes the same prompt in two steps at the same point.
  auto fresh = load(GetParam());
  auto expected = fresh->newSession(system, budget(12))->respond("kannst du mir die datei schicken").get();
  EXPECT_EQ(expected.stats.reusedTokens, 0);
  EXPECT_EQ(forked.text, expected.text);

  // A second fork right after reuses the resident tokens as well: all of the same
  // prompt but the last token, which is decoded again for its logits.
  auto again = cached->fork();
  again->setParams(budget(12));
  auto repeated = again->respond("kannst du mir die datei schicken").get();
  EXPECT_EQ(repeated.text, expected.text);
  EXPECT_EQ(repeated.stats.reusedTokens, repeated.stats.promptTokens - 1);
}

void expectDraftedAnswersAreTheAnswersOfPlainDecoding(
    const std::shared_ptr<ChatModel>& m, const std::string& system = "Du glättest Diktate. Antworte nur mit dem Text.") {
  const std::string user = "ich komme am montag und bringe die unterlagen mit ich komme am montag";
  GenerationParams plainParams = budget(24);
  plainParams.maxDraftTokens = 0;
  auto plain = m->newSession(system, plainParams)->respond(user).get();
  ASSERT_EQ(plain.stats.draftedTokens, 0);
  ASSERT_EQ(plain.tokens.size(), static_cast<std::size_t>(plain.stats.generatedTokens));

  // Drafts from the answer itself are all right: every step verifies a whole run. The
  // rejected drafts come from an unrelated text. Fresh sessions, a cached one and a
  // fork of it must all give the plain answer.
  struct Case {
    const char* name;
    std::vector<std::int32_t> source;
    int drafts;
    bool expectAccepted;
  };
  std::vector<Case> cases = {
      {"oracle, 4 drafts", plain.tokens, 4, true},
      {"oracle, 16 drafts", plain.tokens, 16, true},
      {"unrelated text", m->tokenize("völlig andere wörter ohne bezug zur antwort"), 8, false},
      {"the user's words alone", {}, 8, false},
  };
  std::vector<std::int32_t> spoilt = plain.tokens;  // every fifth token wrong: runs break
  for (std::size_t i = 4; i < spoilt.size(); i += 5) spoilt[i] = (spoilt[i] + 1) % m->vocabularySize();
  cases.push_back({"oracle with wrong tokens", spoilt, 8, false});
  auto cached = m->newSession(system, budget(1));
  cached->respond("vorab").get();
  for (const auto& c : cases) {
    GenerationParams g = budget(24);
    g.maxDraftTokens = c.drafts;
    g.draftTokens = c.source;
    auto fresh = m->newSession(system, g)->respond(user).get();
    EXPECT_EQ(fresh.text, plain.text) << c.name;
    EXPECT_EQ(fresh.stats.generatedTokens, plain.stats.generatedTokens) << c.name;
    EXPECT_EQ(fresh.stats.endedByBudget, plain.stats.endedByBudget) << c.name;
    EXPECT_LE(fresh.stats.acceptedTokens, fresh.stats.draftedTokens) << c.name;
    if (c.expectAccepted) {
      EXPECT_GT(fresh.stats.acceptedTokens, plain.stats.generatedTokens / 2) << c.name;
    }
    if (std::string(c.name) == "oracle with wrong tokens") {
      EXPECT_LT(fresh.stats.acceptedTokens, fresh.stats.draftedTokens) << c.name;
      EXPECT_GT(fresh.stats.acceptedTokens, 0) << c.name;
    }

    auto fork = cached->fork();
    fork->setParams(g);
    auto forked = fork->respond(user).get();
    EXPECT_EQ(forked.text, plain.text) << c.name << " (fork)";
    EXPECT_GT(forked.stats.reusedTokens, 0) << c.name;
  }

  // Sampling never drafts.
  GenerationParams sampled = budget(12);
  sampled.temperature = 0.8f;
  sampled.seed = 3;
  sampled.draftTokens = plain.tokens;
  EXPECT_EQ(m->newSession(system, sampled)->respond(user).get().stats.draftedTokens, 0);
}

TEST_P(ChatModelFlavours, DraftedAnswersAreTheAnswersOfPlainDecoding) {
  expectDraftedAnswersAreTheAnswersOfPlainDecoding(load(GetParam()));
}

void expectPrefilledAnswersAreTheAnswersWithoutPrefill(const std::shared_ptr<ChatModel>& m,
                                                       const std::shared_ptr<ChatModel>& fresh,
                                                       const std::string& system);

// Four-bit matrices (which the CPU back end can repack for batches), a context of more
// than 512 cells (where one query's attention can be split across threads) and several
// threads: the kernels of a verify batch, of a single token and of a prompt split anywhere
// must still agree.
TEST(ChatModel, AFourBitModelOnALongContextAnswersAlikeWithDraftsOrPrefill) {
  const fs::path file = modelFile(TinyFlavour::qwen3).parent_path() / "qwen3-q4k.gguf";
  testing::TinyModelShape shape;
  shape.embedding = 256;
  shape.heads = 4;
  shape.kvHeads = 2;
  shape.headDim = 64;
  shape.feedForward = 512;
  shape.seed = 11;
  shape.matrixType = GGML_TYPE_Q4_K;
  shape.embeddingType = GGML_TYPE_Q6_K;
  testing::writeTinyModel(file, shape);
  ModelOptions o;
  o.threads = 4;
  o.contextLength = 2048;
  auto m = ChatModel::load(file, o);
  std::string system;
  while (m->tokenize(system).size() < 640) system += "Du glättest Diktate, kurz und genau, ohne etwas hinzuzufügen. ";
  expectDraftedAnswersAreTheAnswersOfPlainDecoding(m, system);
  expectPrefilledAnswersAreTheAnswersWithoutPrefill(m, ChatModel::load(file, o), system);
}

INSTANTIATE_TEST_SUITE_P(Flavours, ChatModelFlavours, ::testing::Values(TinyFlavour::qwen3, TinyFlavour::gemma3),
                         [](const auto& info) { return info.param == TinyFlavour::qwen3 ? "qwen3" : "gemma3"; });

TEST(ChatModel, AStopEndsTheAnswerWithCancellationNeverWithPartialText) {
  auto m = load(TinyFlavour::qwen3);
  std::stop_source early;
  early.request_stop();
  auto before = m->newSession("S", budget(8))->respond("hallo", early.get_token());
  EXPECT_THROW(before.get(), GenerationCancelled);

  std::stop_source late;
  auto started = std::chrono::steady_clock::now();
  auto running = m->newSession("S", budget(900))->respond("hallo welt", late.get_token());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  late.request_stop();
  EXPECT_THROW(running.get(), GenerationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // The model stays usable and answers as before.
  auto after = m->newSession("S", budget(5))->respond("hallo").get();
  auto reference = load(TinyFlavour::qwen3)->newSession("S", budget(5))->respond("hallo").get();
  EXPECT_EQ(after.text, reference.text);
}

// The tokens that two prompts of the same instructions share: the instructions' part.
std::size_t sharedPromptTokens(const std::shared_ptr<ChatModel>& m, const std::string& system, const std::string& a,
                               const std::string& b) {
  auto ta = m->tokenize(m->renderChat({{"system", system}, {"user", a}}, true));
  auto tb = m->tokenize(m->renderChat({{"system", system}, {"user", b}}, true));
  std::size_t n = 0;
  while (n < ta.size() && n < tb.size() && ta[n] == tb[n]) ++n;
  return n;
}

TEST_P(ChatModelFlavours, AStopKeepsWhatTheContextHasProcessed) {
  const std::string system = "Du glättest Diktate. Antworte nur mit dem bereinigten Text, ohne jede Erklärung.";
  const std::string user = "kannst du mir die datei schicken";
  auto m = load(GetParam());
  auto reference = load(GetParam())->newSession(system, budget(12))->respond(user).get();
  const std::size_t instructions = sharedPromptTokens(m, system, "vorab", user);
  ASSERT_GT(instructions, 10u);
  // The context holds the instructions before the stopped answer starts, so a stop that
  // comes before it changes nothing either.
  m->newSession(system, budget(1))->respond("vorab").get();
  for (int round = 0; round < 3; ++round) {
    std::stop_source stop;
    auto running =
        m->newSession(system, budget(900))->respond("hallo welt, das wird eine lange antwort", stop.get_token());
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 10 * round));
    stop.request_stop();  // mostly inside a decode, which llama.cpp aborts
    try {
      running.get();
    } catch (const GenerationCancelled&) {
    }
    // A new session has no saved state to restore: only the context can hold its
    // instructions, and it does, exactly.
    auto after = m->newSession(system, budget(12))->respond(user).get();
    EXPECT_GE(after.stats.reusedTokens, static_cast<int>(instructions)) << "round " << round;
    EXPECT_EQ(after.tokens, reference.tokens) << "round " << round;
  }
}

void expectPrefilledAnswersAreTheAnswersWithoutPrefill(const std::shared_ptr<ChatModel>& m,
                                                       const std::shared_ptr<ChatModel>& fresh,
                                                       const std::string& system) {
  const std::string user =
      "<diktat>\nich komme am montag nein warte am dienstag und bringe die unterlagen mit\n</diktat>";
  GenerationParams g = budget(16);
  const Answer reference = fresh->newSession(system, g)->respond(user).get();
  ASSERT_EQ(reference.stats.reusedTokens, 0);
  const std::size_t instructions = sharedPromptTokens(m, system, "x", user);

  enum class When { before, atRelease, cancelled };
  struct Case {
    const char* name;
    std::string prefilledSystem;
    std::string userStart;
    When when;
    bool reuses;  // more than the instructions
  };
  const Case cases[] = {
      {"done before the release", system, "<diktat>\n", When::before, true},
      {"still running at the release", system, "<diktat>\n", When::atRelease, false},
      {"cancelled", system, "<diktat>\n", When::cancelled, false},
      {"another start of the user message", system, "<vorheriger_kontext>\n", When::before, false},
      {"other instructions", "Ganz andere Anweisung. " + system, "<diktat>\n", When::before, false},
  };
  auto cached = m->newSession(system, g);
  for (const auto& c : cases) {
    // The context holds another conversation when the dictation starts.
    m->newSession("Etwas anderes.", budget(2))->respond("irgendwas").get();
    auto prefilled = c.prefilledSystem == system ? cached : m->newSession(c.prefilledSystem, g);
    std::stop_source stop;
    auto filling = prefilled->prefill(c.userStart, stop.get_token());
    if (c.when == When::before) {
      PrefillStats stats = filling.get();
      EXPECT_TRUE(stats.complete) << c.name;
      EXPECT_GT(stats.heldTokens, static_cast<int>(instructions) - 2) << c.name;
    }
    if (c.when == When::cancelled) stop.request_stop();
    auto fork = cached->fork();
    auto answer = fork->respond(user).get();
    EXPECT_EQ(answer.tokens, reference.tokens) << c.name;
    EXPECT_EQ(answer.text, reference.text) << c.name;
    if (c.reuses) {
      EXPECT_GT(answer.stats.reusedTokens, static_cast<int>(instructions)) << c.name;
    }
    if (filling.valid()) filling.wait();
  }
}

TEST_P(ChatModelFlavours, PrefilledAnswersAreTheAnswersWithoutPrefill) {
  ModelOptions o;
  o.threads = 2;
  o.contextLength = 4096;
  auto m = ChatModel::load(modelFile(GetParam()), o);
  auto fresh = ChatModel::load(modelFile(GetParam()), o);
  // Long enough for several batches, so that the answer's request meets a running prefill.
  std::string system;
  while (m->tokenize(system).size() < 1400) system += "Du glättest Diktate, kurz und genau, ohne etwas hinzuzufügen. ";
  expectPrefilledAnswersAreTheAnswersWithoutPrefill(m, fresh, system);
}

TEST(ChatModel, ReleasingTheModelWhileAnAnswerIsQueuedCancelsIt) {
  std::future<Answer> pending;
  {
    auto m = load(TinyFlavour::qwen3);
    auto s = m->newSession("S", budget(600));
    pending = s->respond("hallo");
    s.reset();
    m.reset();  // the last holder: the worker stops
  }
  EXPECT_THROW(pending.get(), GenerationCancelled);
}

TEST(ChatModel, LoadFailuresAreErrors) {
  EXPECT_THROW(ChatModel::load("/nonexistent/model.gguf"), LlmError);
  fs::path junk = fs::temp_directory_path() / "murvel-junk.gguf";
  std::ofstream(junk) << "not a model";
  try {
    ChatModel::load(junk);
    FAIL() << "junk loaded";
  } catch (const LlmError& e) {
    EXPECT_NE(std::string(e.what()).find("could not load"), std::string::npos);
  }
  fs::remove(junk);
}

TEST(ChatModel, AnswersAreValidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Grüße", "Grüße"},
      {"a\xC3", "a"},                          // cut off at the end
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},      // invalid byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // over-long form
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
  };
  for (auto& c : cases) EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace murvel::llm

namespace murvel::llm {
namespace {

TEST(ChatModel, TheLastReferenceMayGoInsideACompletion) {
  std::promise<bool> finished;
  {
    auto m = load(TinyFlavour::qwen3);
    auto s = m->newSession("S", budget(2));
    // The callback holds the only session, and through it the model, once this scope ends.
    s->respond("hallo", {}, [s, &finished](std::optional<Answer> a, std::exception_ptr) mutable {
      s.reset();
      finished.set_value(a.has_value());
    });
  }
  EXPECT_TRUE(finished.get_future().get());
}

}  // namespace
}  // namespace murvel::llm
