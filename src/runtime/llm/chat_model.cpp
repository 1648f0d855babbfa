#include "runtime/llm/chat_model.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <llama.h>

#include "runtime/llm/chat_model_impl.h"

namespace murvel::llm {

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
