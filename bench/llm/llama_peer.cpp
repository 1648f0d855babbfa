// The peer of the refinement bench: the same model file and the same prompt through llama.cpp's
// C API alone (nothing of Murvel), so that the two can be set side by side in one run.
//
//   murvel_bench_llama_peer --model FILE --prompt-dir DIR [--tokens 60] [--threads N]
//                           [--runs 3] [--settings defaults|murvel]
//
// DIR holds what `murvel_bench_llm --write-prompt DIR` writes: the rendered prompt
// (prompt.txt), the rendered system turn that the application keeps cached (system.txt) and
// the prompt up to the dictation's words that it decodes while the user speaks (prefill.txt).
// For each of the two cached prefixes the peer decodes the prefix once, then per run cuts the
// cache back to it, decodes the rest of the prompt and generates greedily: time to the first
// token and in total, tokens decoded after the prefix, and the peak resident memory.
// "defaults" are llama.cpp's own context and model settings (repacked weights, F16 cache);
// "murvel" the application's (no repacking, 8-bit cache, flash attention).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ggml-backend.h>
#include <llama.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text) {
  std::vector<llama_token> out(text.size() + 16);
  int n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), out.data(),
                         static_cast<int32_t>(out.size()), true, true);
  if (n < 0) {
    out.resize(static_cast<std::size_t>(-n));
    n = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()), out.data(),
                       static_cast<int32_t>(out.size()), true, true);
  }
  out.resize(static_cast<std::size_t>(std::max(0, n)));
  return out;
}

// Decodes tokens [from, to) of `tokens` at their positions, in batches of `batch`; the last
// token's logits are asked for.
bool decodeRange(llama_context* ctx, const std::vector<llama_token>& tokens, std::size_t from, std::size_t to,
                 int batch) {
  llama_batch b = llama_batch_init(batch, 0, 1);
  bool ok = true;
  for (std::size_t start = from; start < to && ok; start += static_cast<std::size_t>(batch)) {
    const std::size_t end = std::min(to, start + static_cast<std::size_t>(batch));
    b.n_tokens = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int k = b.n_tokens++;
      b.token[k] = tokens[i];
      b.pos[k] = static_cast<llama_pos>(i);
      b.n_seq_id[k] = 1;
      b.seq_id[k][0] = 0;
      b.logits[k] = i + 1 == to;
    }
    ok = llama_decode(ctx, b) == 0;
  }
  llama_batch_free(b);
  return ok;
}

struct Figures {
  double firstMs = 0, totalMs = 0;
  int decoded = 0, generated = 0;
};

// One refinement from a cached prefix of `held` tokens: the rest of the prompt, then greedy
// steps until `maxTokens` or the end of the answer.
bool refine(llama_context* ctx, const llama_vocab* vocab, const std::vector<llama_token>& prompt, std::size_t held,
            int maxTokens, Figures& f) {
  llama_memory_seq_rm(llama_get_memory(ctx), 0, static_cast<llama_pos>(held), -1);
  llama_sampler* greedy = llama_sampler_chain_init(llama_sampler_chain_default_params());
  llama_sampler_chain_add(greedy, llama_sampler_init_greedy());
  const auto start = Clock::now();
  bool ok = decodeRange(ctx, prompt, held, prompt.size(), 512);
  f.decoded = static_cast<int>(prompt.size() - held);
  f.generated = 0;
  while (ok && f.generated < maxTokens) {
    llama_token t = llama_sampler_sample(greedy, ctx, -1);
    if (f.generated++ == 0) f.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (llama_vocab_is_eog(vocab, t) || f.generated == maxTokens) break;
    llama_batch one = llama_batch_get_one(&t, 1);
    ok = llama_decode(ctx, one) == 0;
  }
  f.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  llama_sampler_free(greedy);
  return ok;
}

std::size_t commonPrefix(const std::vector<llama_token>& a, const std::vector<llama_token>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

void quietLog(ggml_log_level level, const char* text, void*) {
  if (level >= GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path modelFile, promptDir;
  int tokens = 60, runs = 3, threads = 0;
  std::string settings = "defaults";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--model") modelFile = value;
    else if (key == "--prompt-dir") promptDir = value;
    else if (key == "--tokens") tokens = std::max(1, std::stoi(value));
    else if (key == "--runs") runs = std::max(1, std::stoi(value));
    else if (key == "--threads") threads = std::max(0, std::stoi(value));
    else if (key == "--settings") settings = value;
  }
  if (modelFile.empty() || promptDir.empty() || (settings != "defaults" && settings != "murvel")) {
    std::fprintf(stderr,
                 "usage: %s --model FILE --prompt-dir DIR [--tokens 60] [--threads N] [--runs 3] "
                 "[--settings defaults|murvel]\n",
                 argv[0]);
    return 2;
  }
  const std::string prompt = readText(promptDir / "prompt.txt");
  if (prompt.empty()) {
    std::fprintf(stderr, "no prompt in %s (write it with murvel_bench_llm --write-prompt)\n", promptDir.c_str());
    return 2;
  }
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() - 2));

  llama_log_set(quietLog, nullptr);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  ggml_backend_load_all_from_path((exe.parent_path() / ".." / "lib" / "murvel").lexically_normal().c_str());
  llama_backend_init();

  llama_model_params mp = llama_model_default_params();
  mp.n_gpu_layers = 0;
  mp.progress_callback = [](float, void*) { return true; };
  if (settings == "murvel") mp.use_extra_bufts = false;
  llama_model* model = llama_model_load_from_file(modelFile.c_str(), mp);
  if (!model) {
    std::fprintf(stderr, "cannot load %s\n", modelFile.c_str());
    return 1;
  }
  const llama_vocab* vocab = llama_model_get_vocab(model);
  llama_context_params cp = llama_context_default_params();
  cp.n_ctx = 4096;
  cp.n_threads = threads;
  cp.n_threads_batch = threads;
  cp.no_perf = true;
  if (settings == "murvel") {
    cp.n_batch = cp.n_ubatch = 512;
    cp.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
    cp.type_k = GGML_TYPE_Q8_0;
    cp.type_v = GGML_TYPE_Q8_0;
  }
  llama_context* ctx = llama_init_from_model(model, cp);
  if (!ctx) {
    std::fprintf(stderr, "cannot create a context\n");
    return 1;
  }

  const auto full = tokenize(vocab, prompt);
  std::printf("llama.cpp peer, %s settings, %d threads, %zu prompt tokens, at most %d answer tokens\n",
              settings.c_str(), threads, full.size(), tokens);
  for (const char* prefixName : {"system.txt", "prefill.txt"}) {
    const auto prefix = tokenize(vocab, readText(promptDir / prefixName));
    // Held as the application holds it: the longest common token prefix, never the whole prompt.
    const std::size_t held = std::min(commonPrefix(prefix, full), full.size() - 1);
    llama_memory_clear(llama_get_memory(ctx), true);
    const auto filling = Clock::now();
    if (!decodeRange(ctx, full, 0, held, 512)) {
      std::fprintf(stderr, "decoding the prefix failed\n");
      return 1;
    }
    const double prefixMs = std::chrono::duration<double, std::milli>(Clock::now() - filling).count();
    std::vector<Figures> all;
    Figures warm;
    refine(ctx, vocab, full, held, tokens, warm);  // sizes the buffers
    for (int r = 0; r < runs; ++r) {
      Figures f;
      if (!refine(ctx, vocab, full, held, tokens, f)) {
        std::fprintf(stderr, "decoding failed\n");
        return 1;
      }
      all.push_back(f);
    }
    std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.totalMs < b.totalMs; });
    double bestFirst = all.front().firstMs;
    for (const Figures& f : all) bestFirst = std::min(bestFirst, f.firstMs);
    std::printf(
        "  cached %-11s %3zu tokens held (decoded in %.0f ms), %3d decoded after: first token best %.0f ms, "
        "total best %.0f ms, median %.0f ms, %d tokens generated\n",
        prefixName, held, prefixMs, all.front().decoded, bestFirst, all.front().totalMs, all[all.size() / 2].totalMs,
        all.front().generated);
  }
  std::printf("  peak memory %.0f MB\n", peakMegabytes());
  llama_free(ctx);
  llama_model_free(model);
  llama_backend_free();
  return 0;
}
