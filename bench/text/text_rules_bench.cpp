// Clean-up and sanitising run on every dictation, before and after the model: both should
// stay well under a millisecond for a long (2,000-character) German dictation.
#include <string>

#include <benchmark/benchmark.h>

#include "base/text.h"
#include "core/text/fast_cleaner.h"

namespace murvel {
namespace {

std::string germanDictation() {
  const std::string paragraph =
      "ähm also ich wollte dir kurz sagen , dass murvell jetzt auf macos und linux läuft und die dsgvo "
      "beachtet wird. äh wir treffen uns am montag um drei uhr mit kel maris , um die zahlen für das "
      "nächste quartal durchzugehen ! bitte schick mir vorher noch die unterlagen , ähm , damit ich sie "
      "lesen kann. ";
  std::string text;
  while (text::graphemeLength(text) < 2000) text += paragraph;
  while (text::graphemeLength(text) > 2000) text.pop_back();
  return text + " meine grüße";
}

void BM_CleanGermanDictation(benchmark::State& state) {
  const std::string raw = germanDictation();
  const auto& dictionary = DictionaryEntry::starterEntries();
  const auto& snippets = VoiceSnippet::starterSnippets();
  for (auto _ : state)
    benchmark::DoNotOptimize(FastCleaner::clean(raw, dictionary, snippets, LanguagePreference::automatic));
  state.counters["chars"] = static_cast<double>(text::graphemeLength(raw));
}
BENCHMARK(BM_CleanGermanDictation)->Unit(benchmark::kMicrosecond);

void BM_SanitizeGermanAnswer(benchmark::State& state) {
  const std::string fallback = FastCleaner::clean(germanDictation(), DictionaryEntry::starterEntries(), {},
                                                  LanguagePreference::automatic);
  // An answer that passes every test, so that all of them run.
  const std::string body = fallback + " Danke.";
  const std::string answer = "<think>kurz</think>\n„" + body + "“\n";
  if (FastCleaner::sanitizeLLMOutput(answer, fallback, false, false) != body) state.SkipWithError("answer rejected");
  for (auto _ : state) benchmark::DoNotOptimize(FastCleaner::sanitizeLLMOutput(answer, fallback, false, false));
  state.counters["chars"] = static_cast<double>(text::graphemeLength(answer));
}
BENCHMARK(BM_SanitizeGermanAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murvel
