// Proof that the pinned llama.cpp libraries, their headers and the run path fit:
// the back ends load from <exe>/../lib/murvel, and a written model answers.
#include <filesystem>

#include <ggml-backend.h>
#include <ggml.h>
#include <gtest/gtest.h>

#include "runtime/llm/chat_model.h"
#include "runtime/llm/tiny_gguf.h"

namespace murvel::llm {
namespace {

TEST(LlamaSmoke, LoadsBackEndsFromTheRunPathAndGeneratesTokens) {
  auto folder = defaultBackendFolder();
  ASSERT_TRUE(std::filesystem::exists(folder / "libggml-base.so")) << folder;
  ASSERT_NO_THROW(ensureRuntime(folder));
  EXPECT_STREQ(ggml_version(), kExpectedGgmlVersion);
  EXPECT_GT(ggml_backend_dev_count(), 0u);

  auto file = std::filesystem::temp_directory_path() / ("murvel-smoke-" + std::to_string(::getpid()) + ".gguf");
  testing::writeTinyModel(file, {});
  ModelOptions o;
  o.threads = 2;
  auto model = ChatModel::load(file, o);
  GenerationParams p;
  p.maxNewTokens = 4;
  auto answer = model->newSession("Sei knapp.", p)->respond("Hallo").get();
  EXPECT_EQ(answer.stats.generatedTokens, 4);
  EXPECT_FALSE(answer.text.empty());
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace murvel::llm
