#include "runtime/llm/tiny_gguf.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <gguf.h>

namespace murvel::testing {

namespace {

constexpr const char* kCorpus[] = {
    "Okay, jetzt hat es funktioniert und es wurde eingefügt.",
    "Ich komme am Dienstag gegen zehn vorbei und bringe die Unterlagen mit.",
    "Kannst du mir die Datei bis morgen schicken, sonst schaffen wir die Deadline nicht.",
    "Hey, can you send me the quarterly report by Friday? Thanks!",
    "Formuliere das höflich und professionell für eine Kunden-Mail um.",
    "Der Text, den ich hier gerade spreche, ist die Nachricht an dich.",
    "the and to of in is that for it with as was on be at by this",
    "der die das und ist nicht ein eine zu mit sich auf für den dem",
};

constexpr const char* kQwenTemplate =
    "{%- for message in messages %}{{- '<|im_start|>' + message.role + '\\n' + message.content + "
    "'<|im_end|>' + '\\n' }}{%- endfor %}{%- if add_generation_prompt %}{{- '<|im_start|>assistant\\n' }}"
    "{%- if enable_thinking is defined and enable_thinking is false %}{{- '<think>\\n\\n</think>\\n\\n' }}"
    "{%- endif %}{%- endif %}";

constexpr const char* kGemmaTemplate =
    "{{ bos_token }}{%- for message in messages -%}{{ '<start_of_turn>' + message['role'] + '\\n' + "
    "message['content'] | trim + '<end_of_turn>\\n' }}{%- endfor -%}{%- if add_generation_prompt -%}"
    "{{ '<start_of_turn>model\\n' }}{%- endif -%}";

enum TokenType : std::int32_t { kNormal = 1, kUnknown = 2, kControl = 3, kUserDefined = 4, kByte = 6 };

struct Vocabulary {
  std::vector<std::string> tokens;
  std::vector<std::int32_t> types;
  std::vector<float> scores;
  std::vector<std::string> merges;
  std::map<std::string, int> ids;

  int add(const std::string& text, std::int32_t type, float score = 0.0f) {
    auto it = ids.find(text);
    if (it != ids.end()) return it->second;
    int id = static_cast<int>(tokens.size());
    tokens.push_back(text);
    types.push_back(type);
    scores.push_back(score);
    ids[text] = id;
    return id;
  }
};

// UTF-8 characters of a string.
std::vector<std::string> characters(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) s += static_cast<char>(cp);
  else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// GPT-2's reversible map from bytes to printable characters.
std::vector<std::string> byteCharacters() {
  std::vector<std::string> map(256);
  int extra = 0;
  for (int b = 0; b < 256; ++b) {
    bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
    map[b] = utf8(printable ? static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(256 + extra++));
  }
  return map;
}

// Words of the corpus as symbol lists, each word led by `space` (or not for the first).
std::vector<std::vector<std::string>> corpusWords(bool byteLevel, const std::string& space,
                                                  const std::vector<std::string>& extra) {
  std::vector<std::vector<std::string>> words;
  auto bytes = byteCharacters();
  std::vector<std::string> lines(std::begin(kCorpus), std::end(kCorpus));
  lines.insert(lines.end(), extra.begin(), extra.end());
  for (const std::string& text : lines) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      std::string word = text.substr(at, end - at);
      std::vector<std::string> symbols;
      if (byteLevel) {
        if (at > 0) symbols.push_back(space);
        for (unsigned char c : word) symbols.push_back(bytes[c]);
      } else {
        symbols.push_back(space);
        for (auto& ch : characters(word)) symbols.push_back(ch);
      }
      words.push_back(symbols);
      at = end + 1;
    }
  }
  return words;
}

// Plain BPE training: repeatedly merges the most frequent adjacent pair.
std::vector<std::pair<std::string, std::string>> trainMerges(std::vector<std::vector<std::string>> words, int count) {
  std::vector<std::pair<std::string, std::string>> merges;
  for (int m = 0; m < count; ++m) {
    std::map<std::pair<std::string, std::string>, int> freq;
    for (auto& w : words)
      for (std::size_t i = 0; i + 1 < w.size(); ++i) ++freq[{w[i], w[i + 1]}];
    if (freq.empty()) break;
    auto best = freq.begin();
    for (auto it = freq.begin(); it != freq.end(); ++it)
      if (it->second > best->second) best = it;
    if (best->second < 2) break;
    auto pair = best->first;
    merges.push_back(pair);
    for (auto& w : words) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (i + 1 < w.size() && w[i] == pair.first && w[i + 1] == pair.second) {
          out.push_back(pair.first + pair.second);
          ++i;
        } else {
          out.push_back(w[i]);
        }
      }
      w = std::move(out);
    }
  }
  return merges;
}

Vocabulary qwenVocabulary(const TinyModelShape& shape) {
  Vocabulary v;
  for (auto& c : byteCharacters()) v.add(c, kNormal);
  auto bytes = byteCharacters();
  for (auto& [a, b] : trainMerges(corpusWords(true, bytes[' '], shape.extraCorpus), shape.merges)) {
    v.add(a + b, kNormal);
    v.merges.push_back(a + " " + b);
  }
  v.add("<|endoftext|>", kControl);
  v.add("<|im_start|>", kControl);
  v.add("<|im_end|>", kControl);
  v.add("<think>", kUserDefined);
  v.add("</think>", kUserDefined);
  for (int i = static_cast<int>(v.tokens.size()); i < shape.vocabularySize; ++i)
    v.add("[PAD" + std::to_string(i) + "]", kNormal);
  return v;
}

Vocabulary gemmaVocabulary(const TinyModelShape& shape) {
  Vocabulary v;
  v.add("<pad>", kControl);
  v.add("<eos>", kControl);
  v.add("<bos>", kControl);
  v.add("<unk>", kUnknown);
  v.add("<start_of_turn>", kControl);
  v.add("<end_of_turn>", kControl);
  char buf[8];
  for (int b = 0; b < 256; ++b) {
    std::snprintf(buf, sizeof buf, "<0x%02X>", b);
    v.add(buf, kByte);
  }
  const std::string space = "\xE2\x96\x81";  // U+2581
  v.add(space, kNormal, -1.0f);
  v.add("\n", kNormal, -1.0f);
  for (const char* line : kCorpus)
    for (auto& ch : characters(line))
      if (ch != " ") v.add(ch, kNormal, -2.0f);
  for (char c = 'a'; c <= 'z'; ++c) v.add(std::string(1, c), kNormal, -2.0f);
  for (char c = 'A'; c <= 'Z'; ++c) v.add(std::string(1, c), kNormal, -2.0f);
  int rank = 0;
  for (auto& [a, b] : trainMerges(corpusWords(false, space, shape.extraCorpus), shape.merges))
    v.add(a + b, kNormal, -3.0f - static_cast<float>(rank++) * 0.01f);
  for (int i = static_cast<int>(v.tokens.size()); i < shape.vocabularySize; ++i)
    v.add("[PAD" + std::to_string(i) + "]", kNormal, -1000.0f);
  return v;
}

void setStrings(gguf_context* g, const char* key, const std::vector<std::string>& values) {
  std::vector<const char*> ptrs;
  for (auto& s : values) ptrs.push_back(s.c_str());
  gguf_set_arr_str(g, key, ptrs.data(), ptrs.size());
}

struct TensorPlan {
  std::string name;
  ggml_type type;
  std::vector<std::int64_t> ne;
  enum { ones, random, embedding } fill;
};

// Random contents of one tensor. Quantised tensors repeat one quantised block of
// rows, which keeps writing a model of real size fast.
std::vector<std::uint8_t> contents(const TensorPlan& t, std::mt19937& rng, const std::vector<bool>& silentRows) {
  std::int64_t cols = t.ne[0];
  std::int64_t rows = t.ne.size() > 1 ? t.ne[1] : 1;
  std::size_t rowBytes = ggml_row_size(t.type, cols);
  std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(rows));
  if (t.fill == TensorPlan::ones) {
    std::vector<float> row(cols, 1.0f);
    std::memcpy(out.data(), row.data(), out.size());
    return out;
  }
  std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(cols)) * 2.0f);
  std::int64_t block = t.type == GGML_TYPE_F32 ? rows : std::min<std::int64_t>(rows, 64);
  std::vector<float> values(static_cast<std::size_t>(cols * block));
  for (auto& x : values) x = normal(rng);
  std::vector<std::uint8_t> packed(rowBytes * static_cast<std::size_t>(block));
  if (t.type == GGML_TYPE_F32) std::memcpy(packed.data(), values.data(), packed.size());
  else ggml_quantize_chunk(t.type, values.data(), packed.data(), 0, block, cols, nullptr);
  for (std::int64_t r = 0; r < rows; ++r) {
    std::uint8_t* dst = out.data() + rowBytes * static_cast<std::size_t>(r);
    if (t.fill == TensorPlan::embedding && r < static_cast<std::int64_t>(silentRows.size()) && silentRows[r]) {
      // Special tokens get a zero embedding: with tied output weights their logit is
      // always 0, so random greedy decoding never ends early or emits markup.
      if (t.type == GGML_TYPE_F32) std::memset(dst, 0, rowBytes);
      else {
        std::vector<float> zero(cols, 0.0f);
        ggml_quantize_chunk(t.type, zero.data(), dst, 0, 1, cols, nullptr);
      }
      continue;
    }
    std::memcpy(dst, packed.data() + rowBytes * static_cast<std::size_t>(r % block), rowBytes);
  }
  return out;
}

}  // namespace

TinyModelShape qwen3_1_7bShape() {
  TinyModelShape s;
  s.flavour = TinyFlavour::qwen3;
  s.embedding = 2048;
  s.layers = 28;
  s.heads = 16;
  s.kvHeads = 8;
  s.headDim = 128;
  s.feedForward = 6144;
  s.contextLength = 40960;
  s.vocabularySize = 151936;
  s.matrixType = GGML_TYPE_Q4_K;
  s.embeddingType = GGML_TYPE_Q6_K;
  return s;
}

void writeTinyModel(const std::filesystem::path& file, const TinyModelShape& shape) {
  const bool qwen = shape.flavour == TinyFlavour::qwen3;
  const std::string arch = qwen ? "qwen3" : "gemma3";
  Vocabulary v = qwen ? qwenVocabulary(shape) : gemmaVocabulary(shape);

  std::unique_ptr<gguf_context, decltype(&gguf_free)> g(gguf_init_empty(), &gguf_free);
  auto key = [&](const char* k) { return arch + "." + k; };
  gguf_set_val_str(g.get(), "general.architecture", arch.c_str());
  gguf_set_val_str(g.get(), "general.name", qwen ? "tiny-qwen3" : "tiny-gemma3");
  gguf_set_val_u32(g.get(), key("context_length").c_str(), shape.contextLength);
  gguf_set_val_u32(g.get(), key("embedding_length").c_str(), shape.embedding);
  gguf_set_val_u32(g.get(), key("block_count").c_str(), shape.layers);
  gguf_set_val_u32(g.get(), key("feed_forward_length").c_str(), shape.feedForward);
  gguf_set_val_u32(g.get(), key("attention.head_count").c_str(), shape.heads);
  gguf_set_val_u32(g.get(), key("attention.head_count_kv").c_str(), shape.kvHeads);
  gguf_set_val_u32(g.get(), key("attention.key_length").c_str(), shape.headDim);
  gguf_set_val_u32(g.get(), key("attention.value_length").c_str(), shape.headDim);
  gguf_set_val_f32(g.get(), key("attention.layer_norm_rms_epsilon").c_str(), 1e-6f);
  gguf_set_val_f32(g.get(), key("rope.freq_base").c_str(), qwen ? 1000000.0f : 10000.0f);
  if (!qwen) gguf_set_val_u32(g.get(), key("attention.sliding_window").c_str(), 64);

  setStrings(g.get(), "tokenizer.ggml.tokens", v.tokens);
  gguf_set_arr_data(g.get(), "tokenizer.ggml.token_type", GGUF_TYPE_INT32, v.types.data(), v.types.size());
  if (qwen) {
    gguf_set_val_str(g.get(), "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(g.get(), "tokenizer.ggml.pre", "qwen2");
    setStrings(g.get(), "tokenizer.ggml.merges", v.merges);
    gguf_set_val_u32(g.get(), "tokenizer.ggml.eos_token_id", v.ids.at("<|im_end|>"));
    gguf_set_val_u32(g.get(), "tokenizer.ggml.padding_token_id", v.ids.at("<|endoftext|>"));
    gguf_set_val_u32(g.get(), "tokenizer.ggml.bos_token_id", v.ids.at("<|endoftext|>"));
    gguf_set_val_bool(g.get(), "tokenizer.ggml.add_bos_token", false);
    gguf_set_val_str(g.get(), "tokenizer.chat_template", kQwenTemplate);
  } else {
    gguf_set_val_str(g.get(), "tokenizer.ggml.model", "llama");
    gguf_set_val_str(g.get(), "tokenizer.ggml.pre", "default");
    gguf_set_arr_data(g.get(), "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, v.scores.data(), v.scores.size());
    gguf_set_val_u32(g.get(), "tokenizer.ggml.bos_token_id", v.ids.at("<bos>"));
    gguf_set_val_u32(g.get(), "tokenizer.ggml.eos_token_id", v.ids.at("<eos>"));
    gguf_set_val_u32(g.get(), "tokenizer.ggml.eot_token_id", v.ids.at("<end_of_turn>"));
    gguf_set_val_u32(g.get(), "tokenizer.ggml.unknown_token_id", v.ids.at("<unk>"));
    gguf_set_val_u32(g.get(), "tokenizer.ggml.padding_token_id", v.ids.at("<pad>"));
    gguf_set_val_bool(g.get(), "tokenizer.ggml.add_bos_token", true);
    gguf_set_val_bool(g.get(), "tokenizer.ggml.add_eos_token", false);
    gguf_set_val_bool(g.get(), "tokenizer.ggml.add_space_prefix", false);
    gguf_set_val_str(g.get(), "tokenizer.chat_template", kGemmaTemplate);
  }

  const std::int64_t n = shape.embedding, q = shape.heads * shape.headDim, kv = shape.kvHeads * shape.headDim;
  const std::int64_t ff = shape.feedForward, vocab = static_cast<std::int64_t>(v.tokens.size());
  std::vector<TensorPlan> plan;
  plan.push_back({"token_embd.weight", shape.embeddingType, {n, vocab}, TensorPlan::embedding});
  plan.push_back({"output_norm.weight", GGML_TYPE_F32, {n}, TensorPlan::ones});
  for (int l = 0; l < shape.layers; ++l) {
    std::string b = "blk." + std::to_string(l) + ".";
    ggml_type m = shape.matrixType;
    plan.push_back({b + "attn_norm.weight", GGML_TYPE_F32, {n}, TensorPlan::ones});
    plan.push_back({b + "attn_q.weight", m, {n, q}, TensorPlan::random});
    plan.push_back({b + "attn_k.weight", m, {n, kv}, TensorPlan::random});
    plan.push_back({b + "attn_v.weight", m, {n, kv}, TensorPlan::random});
    plan.push_back({b + "attn_output.weight", m, {q, n}, TensorPlan::random});
    plan.push_back({b + "attn_q_norm.weight", GGML_TYPE_F32, {shape.headDim}, TensorPlan::ones});
    plan.push_back({b + "attn_k_norm.weight", GGML_TYPE_F32, {shape.headDim}, TensorPlan::ones});
    plan.push_back({b + "ffn_norm.weight", GGML_TYPE_F32, {n}, TensorPlan::ones});
    plan.push_back({b + "ffn_gate.weight", m, {n, ff}, TensorPlan::random});
    plan.push_back({b + "ffn_up.weight", m, {n, ff}, TensorPlan::random});
    plan.push_back({b + "ffn_down.weight", m, {ff, n}, TensorPlan::random});
    if (!qwen) {
      plan.push_back({b + "post_attention_norm.weight", GGML_TYPE_F32, {n}, TensorPlan::ones});
      plan.push_back({b + "post_ffw_norm.weight", GGML_TYPE_F32, {n}, TensorPlan::ones});
    }
  }

  ggml_init_params ip{ggml_tensor_overhead() * (plan.size() + 8), nullptr, true};
  std::unique_ptr<ggml_context, decltype(&ggml_free)> meta(ggml_init(ip), &ggml_free);
  for (auto& t : plan) {
    ggml_tensor* tensor = ggml_new_tensor(meta.get(), t.type, static_cast<int>(t.ne.size()), t.ne.data());
    ggml_set_name(tensor, t.name.c_str());
    gguf_add_tensor(g.get(), tensor);
  }

  std::filesystem::create_directories(file.parent_path());
  if (!gguf_write_to_file(g.get(), file.c_str(), true)) throw std::runtime_error("cannot write " + file.string());
  std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "ab"), &std::fclose);
  if (!out) throw std::runtime_error("cannot append to " + file.string());
  const std::size_t base = gguf_get_meta_size(g.get());
  const std::size_t align = gguf_get_alignment(g.get());
  std::size_t written = base;
  std::vector<bool> silent(v.types.size());
  for (std::size_t i = 0; i < v.types.size(); ++i) silent[i] = v.types[i] == kControl || v.types[i] == kUserDefined;
  std::mt19937 rng(shape.seed);
  std::vector<std::uint8_t> zeros(align, 0);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    std::size_t at = base + gguf_get_tensor_offset(g.get(), static_cast<std::int64_t>(i));
    if (at < written) throw std::runtime_error("tensor layout out of order");
    while (written < at) written += std::fwrite(zeros.data(), 1, std::min(align, at - written), out.get());
    auto bytes = contents(plan[i], rng, silent);
    written += std::fwrite(bytes.data(), 1, bytes.size(), out.get());
  }
  std::size_t end = (written + align - 1) / align * align;
  if (end > written) written += std::fwrite(zeros.data(), 1, end - written, out.get());
  if (std::fflush(out.get()) != 0 || written != end) throw std::runtime_error("short write to " + file.string());
}

}  // namespace murvel::testing
