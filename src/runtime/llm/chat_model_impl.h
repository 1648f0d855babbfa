// The worker behind ChatModel and ChatSession, private to this folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <llama.h>

#include "base/thread_budget.h"
#include "runtime/llm/chat_model.h"

namespace murvel::llm {

// What a session and its forks share: the instructions and, once a first answer has
// processed them, their tokens and the saved key-value state of those tokens. Only
// the model's worker thread reads or writes the processed part.
struct ChatSession::Prefix {
  std::string instructions;
  TemplateOptions options;
  bool ready = false;
  std::vector<llama_token> tokens;
  std::vector<std::uint8_t> state;
};

struct ChatModel::Impl {
  llama_model* model = nullptr;
  llama_context* ctx = nullptr;
  const llama_vocab* vocab = nullptr;
  std::string chatTemplate;
  std::uint32_t trainedContext = 0;
  // Single steps are bound by memory, prompts and verify batches by arithmetic: each
  // has its own thread count.
  std::atomic<int> threads{1};
  std::atomic<int> batchThreads{1};
  std::atomic<bool> threadsFollowLoad{true};
  int appliedThreads = 0;
  int appliedBatchThreads = 0;

  // Tokens whose keys and values sequence 0 of the context holds, in order.
  std::vector<llama_token> resident;
  // Read by the abort callback on ggml's threads while the worker decodes.
  std::stop_token currentStop;
  std::atomic<bool> shuttingDown{false};
  // Set when a request arrives whose prompt parts from the batch that the running
  // prefill decodes: that batch would only be thrown away.
  std::atomic<bool> prefillAbort{false};

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void(bool cancelled)>> jobs;
  // The running prefill's tokens and the end of its batch in flight (guarded by `mutex`).
  bool prefilling = false;
  std::vector<llama_token> prefillTokens;
  std::size_t prefillBatchEnd = 0;
  std::thread worker;
  // Set when the model was released on its own worker thread (by a callback holding
  // the last reference): the worker then frees this after the running job.
  bool selfDelete = false;

  void requestShutdown();
  ~Impl();
  static bool abortCallback(void* data);
  void makeContext(std::uint32_t nCtx);
  void run();
  void post(std::function<void(bool)> job);

  std::string render(const std::vector<ChatMessage>& messages, bool addAssistant, const TemplateOptions& o) const;
  std::string prompt(const ChatSession::Prefix& p, std::string_view user) const;
  // The rendered text up to where the user's words begin.
  std::string instructionsText(const ChatSession::Prefix& p) const;
  std::vector<llama_token> tokenize(std::string_view text) const;
  std::string piece(llama_token t, bool special) const;

  void forgetResident();
  // Keeps the longest common prefix of the resident tokens and `want`, at most
  // `limit` tokens, and returns its length.
  std::size_t keepCommon(const std::vector<llama_token>& want, std::size_t limit);
  // After a failed decode the context still holds the batches it processed before the
  // failure (an abort drops only the batch in flight): those stay resident, and nothing
  // past them. Then the error is thrown.
  [[noreturn]] void failedDecode(const llama_token* batch, std::size_t n, int rc);
  // Decodes tokens [from, to) of `tokens`, which follow the resident ones. `yielding`:
  // stops before a batch when another job waits (false: not all were decoded).
  bool decode(const std::vector<llama_token>& tokens, std::size_t from, std::size_t to, bool yielding = false);
  // Decodes `tokens` in one batch with logits at every position.
  void decodeWithOutputs(const std::vector<llama_token>& tokens);
  // Drops what the context holds past `keep` tokens of `sequence` (rejected drafts).
  void cutBack(const std::vector<llama_token>& sequence, std::size_t keep);
  void saveState(ChatSession::Prefix& p, const std::vector<llama_token>& tokens, std::size_t count);
  bool restoreState(const ChatSession::Prefix& p);
  void ensureCapacity(std::size_t needed);

  llama_sampler* sampler(const GenerationParams& g) const;
  // The threads of one job: the CPUs free when it starts, at most the model's own counts.
  // The lease keeps them counted until the job ends.
  cpus::ThreadBudget::Lease applyThreads(cpus::Priority priority = cpus::Priority::Foreground);

  struct Loaded {
    std::size_t reused = 0;     // tokens that were resident already
    std::size_t userStart = 0;  // where the prompt stops being the instructions
    bool complete = true;       // false: a yielding load stopped early
  };

  // Makes the context hold `tokens[0, end)`, keeping at most `keepLimit` of the resident
  // tokens. The instructions' part is restored from the prefix's saved state, or decoded
  // and saved there, so that forks start from it; whatever the context holds already
  // (an earlier request's or a prefill's tokens) is not decoded again.
  Loaded load(ChatSession::Prefix& p, const std::vector<llama_token>& tokens, std::size_t keepLimit, std::size_t end,
              bool yielding = false);
  PrefillStats prefill(ChatSession::Prefix& p, std::string_view userStart, std::stop_token stop);
  // Called by a thread that has just posted a request with the prompt `tokens`: a running
  // prefill whose batch in flight strays from them stops at once (it would only delay
  // the request); one that matches finishes its batch, work the request would do anyway.
  void yieldPrefillTo(const std::vector<llama_token>& tokens);
  Answer respond(ChatSession::Prefix& p, const GenerationParams& g, std::string_view user, std::stop_token stop);
};

}  // namespace murvel::llm
