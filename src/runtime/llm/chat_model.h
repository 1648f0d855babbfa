// Chat sessions on one GGUF model through llama.cpp's C API.
//
// A ChatModel owns the weights, one llama context and the one worker thread that
// touches that context; every decode runs there, one request at a time. Sessions are
// light handles: each holds its instructions (the system prompt), its generation
// parameters and a shared record of the processed instructions, so that a fork
// answers without processing the system prompt again. Every answer is a single turn
// after the instructions; no session carries earlier turns into the next answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/llm/llama_runtime.h"

namespace murvel::llm {

struct GenerationParams {
  int maxNewTokens = 256;
  float temperature = 0.0f;  // 0: greedy
  float topP = 1.0f;
  int topK = 0;              // 0: off
  float minP = 0.0f;
  std::optional<std::uint32_t> seed;  // only for temperature > 0
  // Greedy answers verify up to this many tokens at once, drafted from the user's
  // message (and `draftTokens`, say an earlier answer) where the answer repeats it;
  // 0: one token at a time. The answer is the same either way.
  int maxDraftTokens = 8;
  std::vector<std::int32_t> draftTokens;
  bool operator==(const GenerationParams&) const = default;
};

struct TemplateOptions {
  // false: the assistant turn starts with an empty reasoning block, which is how
  // Qwen3's template switches its thinking off. Unset: the template's default.
  std::optional<bool> enableThinking;
  bool operator==(const TemplateOptions&) const = default;
};

struct ModelOptions {
  int threads = 0;                     // most for single steps; 0: defaultThreadCount()
  int batchThreads = 0;                // prompts and verify batches; 0: as for single steps
  std::uint32_t contextLength = 4096;  // grown on demand up to the model's trained length
  std::filesystem::path backendFolder = defaultBackendFolder();
};

struct ChatMessage {
  std::string role;  // "system", "user", "assistant"
  std::string content;
};

struct GenerationStats {
  int promptTokens = 0;
  int reusedTokens = 0;     // prompt tokens that were not decoded again
  int generatedTokens = 0;
  bool endedByBudget = false;
  int draftedTokens = 0;    // tokens proposed from the drafts and verified
  int acceptedTokens = 0;   // of those, the ones the model produced itself
  double firstTokenSeconds = 0;  // from the start of the request to the first sampled token
  double totalSeconds = 0;
};

struct PrefillStats {
  int reusedTokens = 0;   // of the prefill's tokens, those the context held already
  int heldTokens = 0;     // of the prefill's tokens, those the context holds afterwards
  bool complete = false;  // false: stopped, or it yielded to a later request
};

struct Answer {
  std::string text;  // valid UTF-8
  std::vector<std::int32_t> tokens;
  GenerationStats stats;
};

class ChatSession;

class ChatModel : public std::enable_shared_from_this<ChatModel> {
public:
  // Loads a GGUF file (blocking). Throws LlmError with the runtime's reason.
  static std::shared_ptr<ChatModel> load(const std::filesystem::path& file, const ModelOptions& options = {});
  ~ChatModel();
  ChatModel(const ChatModel&) = delete;
  ChatModel& operator=(const ChatModel&) = delete;

  // The chat as the model's built-in template renders it (llama_chat_apply_template),
  // with the assistant turn opened when `addAssistant`. Throws LlmError when the model
  // has no template or llama.cpp does not know it.
  std::string renderChat(const std::vector<ChatMessage>& messages, bool addAssistant,
                         const TemplateOptions& options = {}) const;
  std::vector<std::int32_t> tokenize(std::string_view text) const;
  std::string tokenText(std::int32_t token) const;  // special tokens rendered
  int vocabularySize() const;

  std::shared_ptr<ChatSession> newSession(std::string instructions, GenerationParams params,
                                          TemplateOptions options = {});

  // Most threads for the next requests' single steps and batches (clamped to at least 1;
  // `batchThreads` 0: as many as for single steps). Each request takes fewer when fewer CPUs
  // are free as it starts.
  void setThreads(int threads, int batchThreads = 0);
  // Off: exactly those counts, however busy the CPUs are (to measure thread counts).
  void setThreadsFollowLoad(bool on);
  int threads() const;
  int batchThreads() const;

  struct Impl;

private:
  ChatModel() = default;
  std::unique_ptr<Impl> impl_;
  friend class ChatSession;
};

class ChatSession {
public:
  // A new session on the same model and processed instructions, with no conversation
  // and this session's parameters. Setting the fork's parameters leaves this one alone.
  std::shared_ptr<ChatSession> fork() const;
  void setParams(GenerationParams params) { params_ = params; }
  const GenerationParams& params() const { return params_; }
  const std::string& instructions() const;
  const std::shared_ptr<ChatModel>& model() const { return model_; }

  // Answers one user message on the model's worker thread. The future throws
  // GenerationCancelled when `stop` fires before the answer is complete (never a
  // partial answer), LlmError on any other failure.
  std::future<Answer> respond(std::string userMessage, std::stop_token stop = {});
  // The same with a callback, which runs on the model's worker thread with the answer
  // or the error. It may hold the last reference to the model.
  using Completion = std::function<void(std::optional<Answer> answer, std::exception_ptr error)>;
  void respond(std::string userMessage, std::stop_token stop, Completion done);

  // Decodes the instructions and `userStart`, the known beginning of the next user
  // message, into the context on the model's worker thread, so that an answer whose
  // prompt begins with them decodes only the rest; the answer is the same either way.
  // A prefill yields to every request posted after it: it stops before its next batch,
  // and a request whose prompt strays from the batch in flight stops that batch too.
  std::future<PrefillStats> prefill(std::string userStart, std::stop_token stop = {});

  struct Prefix;
  ChatSession(std::shared_ptr<ChatModel> model, std::shared_ptr<Prefix> prefix, GenerationParams params);

private:
  std::shared_ptr<ChatModel> model_;
  std::shared_ptr<Prefix> prefix_;
  GenerationParams params_;
};

}  // namespace murvel::llm
