#include "core/workspace/engine_catalogue.h"

#include <gtest/gtest.h>

namespace murvel {
namespace {

using E = LocalLLMEngineID;

TEST(EngineCatalogue, Table) {
  struct Row { E v; const char* raw; bool mlx; bool qwen3; const char* name; };
  const Row rows[] = {
      {E::mlxGemma3_4B, "mlx-community/gemma-3-4b-it-qat-4bit", true, false, "Optimal (Empfohlen)"},
      {E::mlxQwen3_1_7B, "mlx-community/Qwen3-1.7B-4bit", true, true, "Schnell (DE & EN)"},
      {E::mlxGemma3_1B, "mlx-community/gemma-3-1b-it-qat-4bit", true, false, "Kompakt"},
      {E::mlxQwen3_4B, "mlx-community/Qwen3-4B-4bit", true, true, "Präzise"},
      {E::mlxQwen25_3B, "mlx-community/Qwen2.5-3B-Instruct-4bit", true, false, "Klassisch (Englisch)"},
      {E::appleIntelligence, "apple-foundation-models", false, false, "Apple Intelligence"},
      {E::fastCleanOnly, "fast-clean-only", false, false, "Direkt (Ohne Glättung)"},
  };
  ASSERT_EQ(allCases<E>().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(allCases<E>()[i], r.v);
    EXPECT_EQ(rawValue(r.v), r.raw);
    EXPECT_EQ(fromRawValue<E>(r.raw), r.v);
    EXPECT_EQ(isMLX(r.v), r.mlx);
    EXPECT_EQ(isQwen3(r.v), r.qwen3);
    EXPECT_EQ(displayName(r.v), r.name);
    EXPECT_EQ(json::Coder<E>::decode(toJson(r.v), "activeEngine"), r.v);
  }
  EXPECT_EQ(approximateSizeLabel(E::mlxGemma3_4B), "~2,4 GB");
  EXPECT_EQ(badge(E::fastCleanOnly), "SOFORT");
}

TEST(EngineCatalogue, OnlyExactRawValuesConstruct) {
  for (const char* raw : {"mlx-community/Qwen3-4B-4BIT", "MLX-community/qwen3-4b-4bit",
                          "mlx-community/Qwen3-4B-4bit@main", "mlx-community/Qwen3-4B-4bit/config.json", ""})
    EXPECT_FALSE(fromRawValue<E>(raw)) << raw;
  EXPECT_THROW(json::Coder<E>::decode(json::Json("gpt-5"), "activeEngine"), json::DecodeError);
  EXPECT_THROW(json::Coder<E>::decode(json::Json(3), "activeEngine"), json::DecodeError);
}

}  // namespace
}  // namespace murvel
