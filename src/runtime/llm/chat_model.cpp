#include "runtime/llm/chat_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <llama.h>

#include "base/thread_budget.h"
#include "base/worker_threads.h"
#include "runtime/llm/prompt_lookup.h"
#include "runtime/llm/valid_utf8.h"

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

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoThinking = "<think>\n\n</think>\n\n";
// Stands in for the user text when the instructions' part of a prompt is rendered.
constexpr std::string_view kUserMarker = "\x1f\x1emurvel-user\x1e\x1f";
constexpr std::uint32_t kBatch = 512;
// A verify batch holds the pending token and its drafts, each with logits.
constexpr int kMostDrafts = 16;

std::size_t commonPrefix(const std::vector<llama_token>& a, const std::vector<llama_token>& b) {
  std::size_t n = std::min(a.size(), b.size()), i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace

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

  void requestShutdown() {
    {
      std::lock_guard lock(mutex);
      shuttingDown = true;
    }
    wake.notify_all();
  }

  ~Impl() {
    requestShutdown();
    if (worker.joinable()) {
      if (std::this_thread::get_id() == worker.get_id()) WorkerThreads::shared().adoptCurrent(std::move(worker));
      else worker.join();
    }
    if (ctx) llama_free(ctx);
    if (model) llama_model_free(model);
  }

  static bool abortCallback(void* data) {
    auto* self = static_cast<Impl*>(data);
    return self->shuttingDown.load() || self->currentStop.stop_requested() || self->prefillAbort.load();
  }

  void makeContext(std::uint32_t nCtx) {
    if (ctx) llama_free(ctx);
    ctx = nullptr;
    resident.clear();
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = nCtx;
    cp.n_batch = kBatch;
    cp.n_ubatch = kBatch;
    cp.n_seq_max = 1;
    cp.n_outputs_max = kMostDrafts + 1;  // a prompt needs one, a verify batch one per draft
    cp.n_threads = threads.load();
    cp.n_threads_batch = batchThreads.load();
    cp.no_perf = true;
    // Keep the whole sliding-window cache so that a prompt can be cut back to any
    // earlier position and continued exactly.
    cp.swa_full = true;
    cp.abort_callback = &Impl::abortCallback;
    cp.abort_callback_data = this;
    // A verified draft must come out as plain decoding would have produced it. Over an
    // F16 cache of 512 cells or more, the CPU back end splits one query's attention
    // across the threads and merges the parts, which rounds differently from the
    // whole-row attention of a batch; over an 8-bit cache both take the whole-row path.
    cp.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
    cp.type_k = GGML_TYPE_Q8_0;
    cp.type_v = GGML_TYPE_Q8_0;
    clearLastRuntimeError();
    ctx = llama_init_from_model(model, cp);
    if (!ctx) {
      // A model whose attention the back end cannot run that way still answers; its
      // drafts are then verified by kernels that may round apart from single steps.
      cp.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_AUTO;
      cp.type_k = GGML_TYPE_F16;
      cp.type_v = GGML_TYPE_F16;
      ctx = llama_init_from_model(model, cp);
    }
    if (!ctx) throw LlmError("could not create a llama context: " + lastRuntimeError());
    appliedThreads = threads.load();
    appliedBatchThreads = batchThreads.load();
  }

  void run() {
    for (;;) {
      std::function<void(bool)> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return shuttingDown.load() || !jobs.empty(); });
        if (shuttingDown) {
          while (!jobs.empty()) {
            auto j = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            j(true);
            lock.lock();
          }
          return;
        }
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job(false);
    }
  }

  void post(std::function<void(bool)> job) {
    {
      std::lock_guard lock(mutex);
      if (!shuttingDown) {
        jobs.push_back(std::move(job));
        job = nullptr;
      }
    }
    if (job) job(true);
    else wake.notify_one();
  }

  std::string render(const std::vector<ChatMessage>& messages, bool addAssistant, const TemplateOptions& o) const {
    std::vector<llama_chat_message> chat;
    std::size_t total = 0;
    for (const auto& m : messages) {
      chat.push_back({m.role.c_str(), m.content.c_str()});
      total += m.role.size() + m.content.size();
    }
    std::vector<char> buf(2 * total + 256);
    int n = llama_chat_apply_template(chatTemplate.c_str(), chat.data(), chat.size(), addAssistant, buf.data(),
                                      static_cast<int32_t>(buf.size()));
    if (n < 0) throw LlmError("the model's chat template is not supported");
    if (static_cast<std::size_t>(n) > buf.size()) {
      buf.resize(n);
      n = llama_chat_apply_template(chatTemplate.c_str(), chat.data(), chat.size(), addAssistant, buf.data(),
                                    static_cast<int32_t>(buf.size()));
      if (n < 0) throw LlmError("the model's chat template is not supported");
    }
    std::string out(buf.data(), static_cast<std::size_t>(n));
    if (addAssistant && o.enableThinking == false) out += kNoThinking;
    return out;
  }

  std::string prompt(const ChatSession::Prefix& p, std::string_view user) const {
    std::vector<ChatMessage> m;
    if (!p.instructions.empty()) m.push_back({"system", p.instructions});
    m.push_back({"user", std::string(user)});
    return render(m, true, p.options);
  }

  // The rendered text up to where the user's words begin.
  std::string instructionsText(const ChatSession::Prefix& p) const {
    std::string full = prompt(p, kUserMarker);
    auto at = full.find(kUserMarker);
    return at == std::string::npos ? std::string() : full.substr(0, at);
  }

  std::vector<llama_token> tokenize(std::string_view text) const {
    int n = -llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, true, true);
    if (n <= 0) {
      if (text.empty()) return {};
      n = static_cast<int>(text.size()) + 8;
    }
    std::vector<llama_token> out(n);
    int got = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), out.data(), n, true, true);
    if (got < 0) throw LlmError("tokenization failed");
    out.resize(got);
    return out;
  }

  std::string piece(llama_token t, bool special) const {
    char small[64];
    int n = llama_token_to_piece(vocab, t, small, sizeof small, 0, special);
    if (n >= 0) return std::string(small, n);
    std::string big(static_cast<std::size_t>(-n), '\0');
    n = llama_token_to_piece(vocab, t, big.data(), static_cast<int32_t>(big.size()), 0, special);
    return n < 0 ? std::string() : big.substr(0, n);
  }

  void forgetResident() {
    llama_memory_clear(llama_get_memory(ctx), true);
    resident.clear();
  }

  // Keeps the longest common prefix of the resident tokens and `want`, at most
  // `limit` tokens, and returns its length.
  std::size_t keepCommon(const std::vector<llama_token>& want, std::size_t limit) {
    std::size_t keep = std::min(commonPrefix(resident, want), limit);
    if (keep < resident.size()) {
      if (keep == 0 || !llama_memory_seq_rm(llama_get_memory(ctx), 0, static_cast<llama_pos>(keep), -1)) {
        forgetResident();
        return 0;
      }
      resident.resize(keep);
    }
    return keep;
  }

  // After a failed decode the context still holds the batches it processed before the
  // failure (an abort drops only the batch in flight): those stay resident, and nothing
  // past them. Then the error is thrown.
  [[noreturn]] void failedDecode(const llama_token* batch, std::size_t n, int rc) {
    llama_memory_t mem = llama_get_memory(ctx);
    const llama_pos lastHeld = llama_memory_seq_pos_max(mem, 0);
    const std::size_t held = lastHeld < 0 ? 0 : static_cast<std::size_t>(lastHeld) + 1;
    if (held < resident.size() || held > resident.size() + n || (held > 0 && llama_memory_seq_pos_min(mem, 0) != 0)) {
      forgetResident();
    } else {
      resident.insert(resident.end(), batch, batch + (held - resident.size()));
      if (!llama_memory_seq_rm(mem, 0, static_cast<llama_pos>(held), -1)) forgetResident();
    }
    if (shuttingDown || currentStop.stop_requested() || prefillAbort) throw GenerationCancelled();
    throw LlmError("llama_decode failed (" + std::to_string(rc) + ")");
  }

  // Decodes tokens [from, to) of `tokens`, which follow the resident ones. `yielding`:
  // stops before a batch when another job waits (false: not all were decoded).
  bool decode(const std::vector<llama_token>& tokens, std::size_t from, std::size_t to, bool yielding = false) {
    for (std::size_t at = from; at < to;) {
      std::size_t n = std::min<std::size_t>(kBatch, to - at);
      if (yielding) {
        std::lock_guard lock(mutex);
        if (!jobs.empty() || shuttingDown || currentStop.stop_requested()) return false;
        prefillBatchEnd = at + n;
      }
      llama_token* first = const_cast<llama_token*>(tokens.data() + at);
      int rc = llama_decode(ctx, llama_batch_get_one(first, static_cast<int32_t>(n)));
      if (rc != 0) failedDecode(first, n, rc);
      resident.insert(resident.end(), first, first + n);
      at += n;
    }
    return true;
  }

  // Decodes `tokens` in one batch with logits at every position.
  void decodeWithOutputs(const std::vector<llama_token>& tokens) {
    std::vector<std::int8_t> outputs(tokens.size(), 1);
    llama_batch batch{static_cast<int32_t>(tokens.size()), const_cast<llama_token*>(tokens.data()), nullptr, nullptr,
                      nullptr, nullptr, outputs.data()};
    int rc = llama_decode(ctx, batch);
    if (rc != 0) failedDecode(tokens.data(), tokens.size(), rc);
    resident.insert(resident.end(), tokens.begin(), tokens.end());
  }

  // Drops what the context holds past `keep` tokens of `sequence` (rejected drafts).
  void cutBack(const std::vector<llama_token>& sequence, std::size_t keep) {
    if (keep >= resident.size()) return;
    if (llama_memory_seq_rm(llama_get_memory(ctx), 0, static_cast<llama_pos>(keep), -1)) {
      resident.resize(keep);
      return;
    }
    forgetResident();
    decode(sequence, 0, keep);
  }

  void saveState(ChatSession::Prefix& p, const std::vector<llama_token>& tokens, std::size_t count) {
    std::size_t size = llama_state_seq_get_size(ctx, 0);
    p.state.resize(size);
    if (size == 0 || llama_state_seq_get_data(ctx, p.state.data(), size, 0) != size) {
      p.state.clear();
      return;
    }
    p.tokens.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count));
    p.ready = true;
  }

  bool restoreState(const ChatSession::Prefix& p) {
    forgetResident();
    if (llama_state_seq_set_data(ctx, p.state.data(), p.state.size(), 0) == 0) {
      forgetResident();
      return false;
    }
    resident = p.tokens;
    return true;
  }

  void ensureCapacity(std::size_t needed) {
    std::uint32_t have = llama_n_ctx(ctx);
    if (needed <= have || have >= trainedContext) return;
    std::size_t grown = (needed + 1023) / 1024 * 1024;
    makeContext(static_cast<std::uint32_t>(std::min<std::size_t>(grown, trainedContext)));
  }

  llama_sampler* sampler(const GenerationParams& g) const {
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    if (g.temperature <= 0.0f) {
      llama_sampler_chain_add(chain, llama_sampler_init_greedy());
      return chain;
    }
    if (g.topK > 0) llama_sampler_chain_add(chain, llama_sampler_init_top_k(g.topK));
    if (g.topP < 1.0f) llama_sampler_chain_add(chain, llama_sampler_init_top_p(g.topP, 1));
    if (g.minP > 0.0f) llama_sampler_chain_add(chain, llama_sampler_init_min_p(g.minP, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(g.temperature));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(g.seed.value_or(LLAMA_DEFAULT_SEED)));
    return chain;
  }

  // The threads of one job: the CPUs free when it starts, at most the model's own counts.
  // The lease keeps them counted until the job ends.
  cpus::ThreadBudget::Lease applyThreads(cpus::Priority priority = cpus::Priority::Foreground) {
    const int step = threads.load(), batch = batchThreads.load();
    cpus::ThreadBudget::Lease lease;
    if (threadsFollowLoad)
      lease = cpus::ThreadBudget::shared().lease(cpus::Runtime::LanguageModel, std::max(step, batch), priority);
    const int useStep = threadsFollowLoad ? std::min(step, lease.threads()) : step;
    const int useBatch = threadsFollowLoad ? std::min(batch, lease.threads()) : batch;
    if (appliedThreads != useStep || appliedBatchThreads != useBatch) {
      appliedThreads = useStep;
      appliedBatchThreads = useBatch;
      llama_set_n_threads(ctx, useStep, useBatch);
    }
    return lease;
  }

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
              bool yielding = false) {
    Loaded out;
    if (p.ready) {
      std::size_t shared = std::min(commonPrefix(p.tokens, tokens), keepLimit);
      if (commonPrefix(resident, p.tokens) < shared && !restoreState(p)) p.ready = false;
      out.userStart = shared;
    }
    if (p.ready) {
      out.reused = keepCommon(tokens, keepLimit);
      out.complete = decode(tokens, out.reused, end, yielding);
      return out;
    }
    std::size_t split = std::min(commonPrefix(tokenize(instructionsText(p)), tokens), keepLimit);
    out.reused = keepCommon(tokens, keepLimit);
    out.userStart = split;
    std::size_t from = out.reused;
    if (from <= split) {
      if (!decode(tokens, from, split, yielding)) return {out.reused, split, false};
      if (split > 0 && !p.instructions.empty()) saveState(p, tokens, split);
      from = split;
    }
    out.complete = decode(tokens, from, end, yielding);
    return out;
  }

  PrefillStats prefill(ChatSession::Prefix& p, std::string_view userStart, std::stop_token stop) {
    PrefillStats stats;
    currentStop = stop;
    if (stop.stop_requested()) return stats;
    // Beside a recording: the live sentences' speech comes first.
    const cpus::ThreadBudget::Lease lease = applyThreads(cpus::Priority::Background);
    std::vector<llama_token> tokens = tokenize(instructionsText(p) + std::string(userStart));
    // A prefill never grows the context: that would drop what it holds.
    if (tokens.empty() || tokens.size() + 1 > llama_n_ctx(ctx)) return stats;
    {
      std::lock_guard lock(mutex);
      prefilling = true;
      prefillTokens = tokens;
      prefillBatchEnd = 0;
    }
    Loaded loaded;
    try {
      loaded = load(p, tokens, tokens.size(), tokens.size(), true);
    } catch (...) {
      // Stopped, or a decode failed: what the context holds stays consistent, and the
      // answer decodes what is missing.
      loaded.complete = false;
    }
    {
      std::lock_guard lock(mutex);
      prefilling = false;
      prefillTokens.clear();
      prefillAbort = false;
    }
    stats.reusedTokens = static_cast<int>(std::min(loaded.reused, resident.size()));
    stats.heldTokens = static_cast<int>(commonPrefix(resident, tokens));
    stats.complete = loaded.complete && static_cast<std::size_t>(stats.heldTokens) == tokens.size();
    return stats;
  }

  // Called by a thread that has just posted a request with the prompt `tokens`: a running
  // prefill whose batch in flight strays from them stops at once (it would only delay
  // the request); one that matches finishes its batch, work the request would do anyway.
  void yieldPrefillTo(const std::vector<llama_token>& tokens) {
    std::lock_guard lock(mutex);
    if (prefilling && commonPrefix(prefillTokens, tokens) < prefillBatchEnd) prefillAbort = true;
  }

  Answer respond(ChatSession::Prefix& p, const GenerationParams& g, std::string_view user, std::stop_token stop) {
    auto start = Clock::now();
    currentStop = stop;
    if (stop.stop_requested()) throw GenerationCancelled();
    const cpus::ThreadBudget::Lease lease = applyThreads();

    std::vector<llama_token> tokens = tokenize(prompt(p, user));
    if (tokens.empty()) throw LlmError("empty prompt");
    std::size_t budget = static_cast<std::size_t>(std::max(1, g.maxNewTokens));
    ensureCapacity(tokens.size() + budget);
    std::size_t room = llama_n_ctx(ctx);
    if (tokens.size() + 1 > room) throw LlmError("prompt longer than the model's context");
    budget = std::min(budget, room - tokens.size());

    Answer answer;
    answer.stats.promptTokens = static_cast<int>(tokens.size());
    // At least the last token is decoded, for its logits.
    Loaded loaded = load(p, tokens, tokens.size() - 1, tokens.size());
    answer.stats.reusedTokens = static_cast<int>(loaded.reused);
    const std::size_t userStart = loaded.userStart;

    std::unique_ptr<llama_sampler, decltype(&llama_sampler_free)> smpl(sampler(g), &llama_sampler_free);
    std::string bytes;
    std::vector<llama_token> sequence = tokens;  // the prompt, then the answer's tokens
    std::vector<llama_token> generated;
    std::size_t produced = 0;
    // Takes one answer token; false when the answer is complete.
    auto take = [&](llama_token t) {
      if (llama_vocab_is_eog(vocab, t)) return false;
      bytes += piece(t, false);
      generated.push_back(t);
      sequence.push_back(t);
      answer.stats.generatedTokens = static_cast<int>(++produced);
      if (produced < budget) return true;
      answer.stats.endedByBudget = true;
      return false;
    };

    // Drafts are verified against the greedy choice only; sampled answers go one token
    // at a time.
    const bool drafting = g.temperature <= 0.0f && g.maxDraftTokens > 0;
    std::optional<PromptLookup> lookup;
    if (drafting) {
      // An expected answer goes first: where it and the user's words share a phrase,
      // the expected answer is the better guess.
      std::vector<llama_token> source(g.draftTokens.begin(), g.draftTokens.end());
      source.insert(source.end(), tokens.begin() + static_cast<std::ptrdiff_t>(userStart), tokens.end());
      lookup.emplace(std::move(source));
    }
    const std::size_t mostDrafts = static_cast<std::size_t>(std::clamp(g.maxDraftTokens, 0, kMostDrafts));

    llama_token t = llama_sampler_sample(smpl.get(), ctx, -1);
    answer.stats.firstTokenSeconds = seconds(start);
    std::vector<llama_token> batch;
    while (take(t)) {
      if (shuttingDown || stop.stop_requested()) throw GenerationCancelled();
      std::vector<llama_token> drafts;
      if (lookup) drafts = lookup->propose(generated, std::min(mostDrafts, budget - produced));
      if (drafts.empty()) {
        batch.assign(1, t);
        decode(batch, 0, 1);
        t = llama_sampler_sample(smpl.get(), ctx, -1);
        continue;
      }
      std::size_t before = resident.size();
      batch.assign(1, t);
      batch.insert(batch.end(), drafts.begin(), drafts.end());
      decodeWithOutputs(batch);
      std::size_t accepted = 0;
      bool more = true;
      t = llama_sampler_sample(smpl.get(), ctx, 0);
      while (accepted < drafts.size() && t == drafts[accepted]) {
        ++accepted;
        if (!(more = take(t))) break;
        t = llama_sampler_sample(smpl.get(), ctx, static_cast<int32_t>(accepted));
      }
      answer.stats.draftedTokens += static_cast<int>(drafts.size());
      answer.stats.acceptedTokens += static_cast<int>(accepted);
      lookup->report(drafts.size(), accepted);
      if (!more) break;
      // The context keeps the pending token's predecessors: the last taken token and
      // the accepted drafts; `t` is decoded with the next step.
      cutBack(sequence, before + 1 + accepted);
    }
    if (shuttingDown || stop.stop_requested()) throw GenerationCancelled();
    answer.text = toValidUtf8(bytes);
    answer.tokens.assign(generated.begin(), generated.end());
    answer.stats.totalSeconds = seconds(start);
    return answer;
  }
};

std::shared_ptr<ChatModel> ChatModel::load(const std::filesystem::path& file, const ModelOptions& options) {
  ensureRuntime(options.backendFolder);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw LlmError("model file not found: " + file.string());

  std::shared_ptr<ChatModel> self(new ChatModel());
  self->impl_ = std::make_unique<Impl>();
  Impl& m = *self->impl_;
  m.threads = options.threads > 0 ? options.threads : defaultThreadCount();
  m.batchThreads = options.batchThreads > 0 ? options.batchThreads : m.threads.load();

  llama_model_params mp = llama_model_default_params();
  mp.n_gpu_layers = 0;
  // Repacked four-bit weights multiply a batch with other kernels than a single row,
  // and verified drafts would then stray from the plain answer.
  mp.use_extra_bufts = false;
  clearLastRuntimeError();
  m.model = llama_model_load_from_file(file.c_str(), mp);
  if (!m.model) {
    std::string why = lastRuntimeError();
    throw LlmError("could not load the model" + (why.empty() ? std::string() : ": " + why));
  }
  m.vocab = llama_model_get_vocab(m.model);
  const char* tmpl = llama_model_chat_template(m.model, nullptr);
  if (!tmpl || !*tmpl) throw LlmError("the model has no chat template");
  m.chatTemplate = tmpl;
  m.trainedContext = static_cast<std::uint32_t>(std::max(1, llama_model_n_ctx_train(m.model)));
  m.makeContext(std::min(std::max<std::uint32_t>(options.contextLength, 256), m.trainedContext));
  Impl* raw = &m;
  m.worker = std::thread([raw] {
    raw->run();
    if (raw->selfDelete) delete raw;
  });
  return self;
}

ChatModel::~ChatModel() {
  Impl* m = impl_.release();
  if (m == nullptr) return;
  if (m->worker.joinable() && std::this_thread::get_id() == m->worker.get_id()) {
    m->selfDelete = true;
    m->requestShutdown();
  } else {
    delete m;
  }
}

std::string ChatModel::renderChat(const std::vector<ChatMessage>& messages, bool addAssistant,
                                  const TemplateOptions& options) const {
  return impl_->render(messages, addAssistant, options);
}

std::vector<std::int32_t> ChatModel::tokenize(std::string_view text) const { return impl_->tokenize(text); }

std::string ChatModel::tokenText(std::int32_t token) const { return impl_->piece(token, true); }

int ChatModel::vocabularySize() const { return llama_vocab_n_tokens(impl_->vocab); }

std::shared_ptr<ChatSession> ChatModel::newSession(std::string instructions, GenerationParams params,
                                                   TemplateOptions options) {
  auto prefix = std::make_shared<ChatSession::Prefix>();
  prefix->instructions = std::move(instructions);
  prefix->options = options;
  return std::make_shared<ChatSession>(shared_from_this(), std::move(prefix), params);
}

void ChatModel::setThreads(int threads, int batchThreads) {
  impl_->threads = std::max(1, threads);
  impl_->batchThreads = std::max(1, batchThreads > 0 ? batchThreads : threads);
}

void ChatModel::setThreadsFollowLoad(bool on) { impl_->threadsFollowLoad = on; }

int ChatModel::threads() const { return impl_->threads.load(); }

int ChatModel::batchThreads() const { return impl_->batchThreads.load(); }

ChatSession::ChatSession(std::shared_ptr<ChatModel> model, std::shared_ptr<Prefix> prefix, GenerationParams params)
    : model_(std::move(model)), prefix_(std::move(prefix)), params_(params) {}

std::shared_ptr<ChatSession> ChatSession::fork() const {
  return std::make_shared<ChatSession>(model_, prefix_, params_);
}

const std::string& ChatSession::instructions() const { return prefix_->instructions; }

std::future<Answer> ChatSession::respond(std::string userMessage, std::stop_token stop) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  respond(std::move(userMessage), stop, [promise](std::optional<Answer> answer, std::exception_ptr error) {
    if (error) promise->set_exception(error);
    else promise->set_value(std::move(*answer));
  });
  return future;
}

void ChatSession::respond(std::string userMessage, std::stop_token stop, Completion done) {
  // The job holds the shared prefix but neither the session nor the model; `done` may
  // hold them, which the model's release on its own worker thread allows for.
  ChatModel::Impl* impl = model_->impl_.get();
  bool prefilling;
  {
    std::lock_guard lock(impl->mutex);
    prefilling = impl->prefilling;
  }
  std::vector<llama_token> tokens;
  if (prefilling) tokens = impl->tokenize(impl->prompt(*prefix_, userMessage));
  impl->post([impl, prefix = prefix_, params = params_, user = std::move(userMessage), stop,
              done = std::move(done)](bool cancelled) mutable {
    std::optional<Answer> answer;
    std::exception_ptr error;
    if (cancelled) {
      error = std::make_exception_ptr(GenerationCancelled());
    } else {
      try {
        answer = impl->respond(*prefix, params, user, stop);
      } catch (...) {
        error = std::current_exception();
      }
    }
    auto callback = std::move(done);
    callback(std::move(answer), error);
  });
  if (prefilling) impl->yieldPrefillTo(tokens);
}

std::future<PrefillStats> ChatSession::prefill(std::string userStart, std::stop_token stop) {
  auto promise = std::make_shared<std::promise<PrefillStats>>();
  auto future = promise->get_future();
  ChatModel::Impl* impl = model_->impl_.get();
  impl->post([impl, prefix = prefix_, user = std::move(userStart), stop, promise](bool cancelled) {
    PrefillStats stats;
    if (!cancelled) {
      try {
        stats = impl->prefill(*prefix, user, stop);
      } catch (...) {
        // Nothing was decoded (the prompt could not be tokenized): the answer does it all.
      }
    }
    promise->set_value(stats);
  });
  return future;
}

}  // namespace murvel::llm
