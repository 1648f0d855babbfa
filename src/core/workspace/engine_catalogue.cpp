#include "core/workspace/engine_catalogue.h"

#include <array>

namespace murvel {

namespace {

struct EngineInfo {
  LocalLLMEngineID value;
  std::string_view raw;
  bool mlx, qwen3;
  std::string_view displayName, badge, size, subtitle;
};

using E = LocalLLMEngineID;
constexpr std::array<EngineInfo, 7> kEngines{{
    {E::mlxGemma3_4B, "mlx-community/gemma-3-4b-it-qat-4bit", true, false, "Optimal (Empfohlen)", "EMPFOHLEN",
     "~2,4 GB",
     "Natürliches Deutsch, zuverlässige Selbstkorrekturen und treffsichere Schreibstile – direkt auf deinem "
     "Rechner."},
    {E::mlxQwen3_1_7B, "mlx-community/Qwen3-1.7B-4bit", true, true, "Schnell (DE & EN)", "SCHNELL", "~1,0 GB",
     "Sehr zügige Textglättung für Deutsch und Englisch mit geringem Speicherbedarf."},
    {E::mlxGemma3_1B, "mlx-community/gemma-3-1b-it-qat-4bit", true, false, "Kompakt", "LEICHT", "~0,7 GB",
     "Besonders leichtes Sprachpaket für blitzschnelle Glättung bei minimalem Speicherbedarf."},
    {E::mlxQwen3_4B, "mlx-community/Qwen3-4B-4bit", true, true, "Präzise", "DETAILTREU", "~2,3 GB",
     "Stark bei längeren Umformulierungen, Selbstkorrekturen und Befehlen auf markiertem Text."},
    {E::mlxQwen25_3B, "mlx-community/Qwen2.5-3B-Instruct-4bit", true, false, "Klassisch (Englisch)", "ENGLISCH",
     "~1,8 GB", "Bewährtes Sprachpaket mit Schwerpunkt auf englischen Texten und allgemeinen Diktaten."},
    {E::appleIntelligence, "apple-foundation-models", false, false, "Apple Intelligence", "INTEGRIERT", "System",
     "Nutzt die im Betriebssystem integrierte Sprachverarbeitung – sofort ohne zusätzlichen Download bereit."},
    {E::fastCleanOnly, "fast-clean-only", false, false, "Direkt (Ohne Glättung)", "SOFORT", "0 MB",
     "Entfernt nur Füllwörter und wendet dein Wörterbuch sowie Snippets an, ohne Sätze umzuformulieren."},
}};

const EngineInfo& info(LocalLLMEngineID v) { return kEngines[static_cast<size_t>(v)]; }

}  // namespace

std::string_view rawValue(LocalLLMEngineID v) { return info(v).raw; }

template <> std::optional<LocalLLMEngineID> fromRawValue<LocalLLMEngineID>(std::string_view raw) {
  for (const auto& e : kEngines)
    if (e.raw == raw) return e.value;
  return std::nullopt;
}

template <> const std::vector<LocalLLMEngineID>& allCases<LocalLLMEngineID>() {
  static const std::vector<LocalLLMEngineID> all = [] {
    std::vector<LocalLLMEngineID> out;
    for (const auto& e : kEngines) out.push_back(e.value);
    return out;
  }();
  return all;
}

std::string_view displayName(LocalLLMEngineID v) { return info(v).displayName; }
std::string_view badge(LocalLLMEngineID v) { return info(v).badge; }
std::string_view approximateSizeLabel(LocalLLMEngineID v) { return info(v).size; }
std::string_view subtitle(LocalLLMEngineID v) { return info(v).subtitle; }
bool isMLX(LocalLLMEngineID v) { return info(v).mlx; }
bool isQwen3(LocalLLMEngineID v) { return info(v).qwen3; }

}  // namespace murvel
