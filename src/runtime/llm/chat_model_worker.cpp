#include <algorithm>
#include <chrono>
#include <optional>

#include "base/worker_threads.h"
#include "runtime/llm/chat_model_impl.h"
#include "runtime/llm/prompt_lookup.h"
#include "runtime/llm/valid_utf8.h"

namespace murvel::llm {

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

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

}  // namespace

void ChatModel::Impl::requestShutdown() {
  {
    std::lock_guard lock(mutex);
    shuttingDown = true;
  }
  wake.notify_all();
}

ChatModel::Impl::~Impl() {
  requestShutdown();
  if (worker.joinable()) {
    if (std::this_thread::get_id() == worker.get_id()) WorkerThreads::shared().adoptCurrent(std::move(worker));
    else worker.join();
  }
  if (ctx) llama_free(ctx);
  if (model) llama_model_free(model);
}

bool ChatModel::Impl::abortCallback(void* data) {
  auto* self = static_cast<Impl*>(data);
  return self->shuttingDown.load() || self->currentStop.stop_requested() || self->prefillAbort.load();
}

void ChatModel::Impl::makeContext(std::uint32_t nCtx) {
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

void ChatModel::Impl::run() {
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

void ChatModel::Impl::post(std::function<void(bool)> job) {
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

std::string ChatModel::Impl::render(const std::vector<ChatMessage>& messages, bool addAssistant,
                                    const TemplateOptions& o) const {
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

std::string ChatModel::Impl::prompt(const ChatSession::Prefix& p, std::string_view user) const {
  std::vector<ChatMessage> m;
  if (!p.instructions.empty()) m.push_back({"system", p.instructions});
  m.push_back({"user", std::string(user)});
  return render(m, true, p.options);
}

std::string ChatModel::Impl::instructionsText(const ChatSession::Prefix& p) const {
  std::string full = prompt(p, kUserMarker);
  auto at = full.find(kUserMarker);
  return at == std::string::npos ? std::string() : full.substr(0, at);
}

std::vector<llama_token> ChatModel::Impl::tokenize(std::string_view text) const {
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

std::string ChatModel::Impl::piece(llama_token t, bool special) const {
  char small[64];
  int n = llama_token_to_piece(vocab, t, small, sizeof small, 0, special);
  if (n >= 0) return std::string(small, n);
  std::string big(static_cast<std::size_t>(-n), '\0');
  n = llama_token_to_piece(vocab, t, big.data(), static_cast<int32_t>(big.size()), 0, special);
  return n < 0 ? std::string() : big.substr(0, n);
}

void ChatModel::Impl::forgetResident() {
  llama_memory_clear(llama_get_memory(ctx), true);
  resident.clear();
}

std::size_t ChatModel::Impl::keepCommon(const std::vector<llama_token>& want, std::size_t limit) {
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

[[noreturn]] void ChatModel::Impl::failedDecode(const llama_token* batch, std::size_t n, int rc) {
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

bool ChatModel::Impl::decode(const std::vector<llama_token>& tokens, std::size_t from, std::size_t to, bool yielding) {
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

void ChatModel::Impl::decodeWithOutputs(const std::vector<llama_token>& tokens) {
  std::vector<std::int8_t> outputs(tokens.size(), 1);
  llama_batch batch{static_cast<int32_t>(tokens.size()),
                    const_cast<llama_token*>(tokens.data()),
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    outputs.data()};
  int rc = llama_decode(ctx, batch);
  if (rc != 0) failedDecode(tokens.data(), tokens.size(), rc);
  resident.insert(resident.end(), tokens.begin(), tokens.end());
}

void ChatModel::Impl::cutBack(const std::vector<llama_token>& sequence, std::size_t keep) {
  if (keep >= resident.size()) return;
  if (llama_memory_seq_rm(llama_get_memory(ctx), 0, static_cast<llama_pos>(keep), -1)) {
    resident.resize(keep);
    return;
  }
  forgetResident();
  decode(sequence, 0, keep);
}

void ChatModel::Impl::saveState(ChatSession::Prefix& p, const std::vector<llama_token>& tokens, std::size_t count) {
  std::size_t size = llama_state_seq_get_size(ctx, 0);
  p.state.resize(size);
  if (size == 0 || llama_state_seq_get_data(ctx, p.state.data(), size, 0) != size) {
    p.state.clear();
    return;
  }
  p.tokens.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(count));
  p.ready = true;
}

bool ChatModel::Impl::restoreState(const ChatSession::Prefix& p) {
  forgetResident();
  if (llama_state_seq_set_data(ctx, p.state.data(), p.state.size(), 0) == 0) {
    forgetResident();
    return false;
  }
  resident = p.tokens;
  return true;
}

void ChatModel::Impl::ensureCapacity(std::size_t needed) {
  std::uint32_t have = llama_n_ctx(ctx);
  if (needed <= have || have >= trainedContext) return;
  std::size_t grown = (needed + 1023) / 1024 * 1024;
  makeContext(static_cast<std::uint32_t>(std::min<std::size_t>(grown, trainedContext)));
}

llama_sampler* ChatModel::Impl::sampler(const GenerationParams& g) const {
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

cpus::ThreadBudget::Lease ChatModel::Impl::applyThreads(cpus::Priority priority) {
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

ChatModel::Impl::Loaded ChatModel::Impl::load(ChatSession::Prefix& p, const std::vector<llama_token>& tokens,
                                              std::size_t keepLimit, std::size_t end, bool yielding) {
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

PrefillStats ChatModel::Impl::prefill(ChatSession::Prefix& p, std::string_view userStart, std::stop_token stop) {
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

void ChatModel::Impl::yieldPrefillTo(const std::vector<llama_token>& tokens) {
  std::lock_guard lock(mutex);
  if (prefilling && commonPrefix(prefillTokens, tokens) < prefillBatchEnd) prefillAbort = true;
}

Answer ChatModel::Impl::respond(ChatSession::Prefix& p, const GenerationParams& g, std::string_view user,
                                std::stop_token stop) {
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

}  // namespace murvel::llm
