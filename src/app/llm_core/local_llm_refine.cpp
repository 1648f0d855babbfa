// Refinement of a transcript and the hub-model generation with prompt-prefix reuse,
// token budget and watchdog.
#include <algorithm>

#include "app/llm_core/local_llm_core.h"
#include "base/text.h"
#include "core/log.h"
#include "core/text/fast_cleaner.h"

namespace murvel::llmcore {

namespace {

std::vector<UChar32> codePoints(std::string_view s) {
  icu::UnicodeString u = text::toIcu(s);
  std::vector<UChar32> out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(u.char32At(i));
  return out;
}

std::size_t wordCount(std::string_view s) {
  std::size_t words = 0;
  bool inWord = false;
  for (UChar32 c : codePoints(s)) {
    bool space = text::isWhiteSpaceOrLineBreak(c);
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

// White space, line breaks and punctuation removed at both ends.
std::string trimmedOfPunctuation(std::string_view s) {
  return std::string(
      text::trimWhere(s, [](UChar32 c) { return text::isWhiteSpaceOrLineBreak(c) || text::isPunctuation(c); }));
}

llm::TemplateOptions templateOptions(LocalLLMEngineID engine) {
  llm::TemplateOptions o;
  if (isQwen3(engine)) o.enableThinking = false;
  return o;
}

bool isCommandSelection(const MurvelSettings& s, const std::optional<std::string>& selectedText) {
  return s.enableCommandMode && selectedText && !text::trimmed(*selectedText).empty();
}

// The system prompt and the beginning of the user prompt that refining a dictation will
// have, built the way refine builds them, with the words still unknown: a command is
// expected where text is selected, and a detected language is guessed as `lastLanguage`.
PromptBuilder::BuiltPrompt knownPrompt(const PrefillRequest& r, FastCleaner::DetectedLanguage lastLanguage) {
  constexpr std::string_view kWords = "\x1f";
  const MurvelSettings& s = r.settings;
  PromptBuilder::BuiltPrompt p;
  if (isCommandSelection(s, r.selectedText)) {
    p = PromptBuilder::commandPrompt(*r.selectedText, kWords, FastCleaner::detectLanguage(*r.selectedText, s.language),
                                     r.appName ? std::optional<std::string_view>(*r.appName) : std::nullopt);
  } else if (auto target = s.outputLanguage.targetLanguage()) {
    p = PromptBuilder::translationDictationPrompt(kWords, *target, r.mode, std::nullopt, r.dictionary, std::nullopt);
  } else {
    auto language =
        s.language == LanguagePreference::automatic ? lastLanguage : FastCleaner::detectLanguage("", s.language);
    p = PromptBuilder::dictationPrompt(kWords, r.mode, language, std::nullopt, r.dictionary, std::nullopt);
  }
  p.user = p.user.substr(0, p.user.find(kWords));
  return p;
}

}  // namespace

struct LocalLLMCore::Generation {
  RefineRequest request;
  std::function<void(RefinementResult)> done;
  bool isCommand = false;
  bool isTranslation = false;
  std::string cleaned;
  FastCleaner::DetectedLanguage language = FastCleaner::DetectedLanguage::other;
  PromptBuilder::BuiltPrompt prompt;
  std::string fallback;
};

std::string LocalLLMCore::stripRepeatedContext(const std::string& output,
                                               const std::optional<std::string>& previousContext) {
  if (!previousContext) return output;
  std::string context = text::nfc(text::trimmed(*previousContext));
  if (context.empty()) return output;
  std::string answer = text::nfc(text::trimmed(output));
  if (answer.rfind(context, 0) != 0) return output;
  std::string rest = text::trimmed(std::string_view(answer).substr(context.size()));
  return rest.empty() ? output : rest;
}

int LocalLLMCore::maxNewTokens(std::size_t characters) {
  auto budget = static_cast<long long>(0.45 * static_cast<double>(characters)) + 64;
  return static_cast<int>(std::min<long long>(1024, std::max<long long>(80, budget)));
}

std::chrono::milliseconds LocalLLMCore::timeLimit(bool isCommand, std::string_view cleaned) {
  if (isCommand) return std::chrono::seconds(12);
  return wordCount(cleaned) >= 80 ? std::chrono::seconds(10) : std::chrono::seconds(6);
}

std::string LocalLLMCore::sessionKey(LocalLLMEngineID engine, const std::string& systemPrompt) {
  return std::string(rawValue(engine)) + "|" + systemPrompt;
}

void LocalLLMCore::refine(RefineRequest request, std::function<void(RefinementResult)> done) {
  auto g = std::make_shared<Generation>();
  g->request = std::move(request);
  g->done = std::move(done);
  const RefineRequest& r = g->request;
  const MurvelSettings& s = r.settings;
  auto finish = [this, g](RefinementResult result) {
    later([g, result = std::move(result)] {
      if (g->done) g->done(result);
    });
  };

  // 1. A command needs two spoken words and a selection that is not blank.
  g->isCommand = wordCount(r.rawTranscript) >= 2 && isCommandSelection(s, r.selectedText);
  // 2. Clean-up; a spoken instruction never expands snippets.
  g->cleaned = FastCleaner::clean(r.rawTranscript, r.dictionary,
                                  g->isCommand ? std::vector<VoiceSnippet>{} : r.snippets, s.language);
  // 3.
  if (g->cleaned.empty()) return finish({"", 0, kLabelNoText, g->isCommand});
  // 4. The text the language is guessed from, and the instant snippet.
  std::string guessText;
  if (g->isCommand) {
    guessText = *r.selectedText;
  } else {
    guessText = g->cleaned;
    if (g->cleaned != r.rawTranscript) {
      // On NFC, as the clean-up compares: a decomposed umlaut is the same trigger.
      std::string spoken = text::nfc(text::lowercased(trimmedOfPunctuation(r.rawTranscript)));
      for (const auto& snippet : r.snippets) {
        if (snippet.isEnabled && text::nfc(text::lowercased(text::trimmed(snippet.trigger))) == spoken)
          return finish({g->cleaned, 0, kLabelSnippet, false});
      }
    }
  }
  // 5.
  g->language = FastCleaner::detectLanguage(guessText, s.language);
  if (!g->isCommand) lastDictationLanguage_ = g->language;
  // 6. The prompt; the dictation prompts never get the application's name.
  auto target = s.outputLanguage.targetLanguage();
  if (g->isCommand) {
    g->prompt = PromptBuilder::commandPrompt(*r.selectedText, g->cleaned, g->language,
                                             r.appName ? std::optional<std::string_view>(*r.appName) : std::nullopt);
  } else if (!target) {
    if (r.mode.id == MurvelMode::standardID && FastCleaner::isAlreadyCleanStandardDictation(g->cleaned, g->language))
      return finish({g->cleaned, 1, kLabelInstant, false});
    g->prompt =
        PromptBuilder::dictationPrompt(g->cleaned, r.mode, g->language, std::nullopt, r.dictionary, r.previousContext);
    if (s.activeEngine == LocalLLMEngineID::fastCleanOnly) return finish({g->cleaned, 1, kLabelDirect, false});
  } else {
    g->prompt = PromptBuilder::translationDictationPrompt(g->cleaned, *target, r.mode, std::nullopt, r.dictionary,
                                                          r.previousContext);
    g->isTranslation = true;
  }
  g->fallback = g->isCommand ? *r.selectedText : g->cleaned;
  refineWithEngine(g);
}

void LocalLLMCore::prefill(PrefillRequest request) {
  const auto engine = request.settings.activeEngine;
  if (!isMLX(engine) || !isLoaded(engine)) return;
  const PromptBuilder::BuiltPrompt known = knownPrompt(request, lastDictationLanguage_);
  const std::string key = sessionKey(engine, known.system);
  std::shared_ptr<LlmSession> session;
  if (auto it = prefixSessions_.find(key); it != prefixSessions_.end()) {
    session = it->second;
  } else {
    // Stored at once, like a warm-up's: the dictation's refinement forks it.
    session = activeContainer_->newSession(known.system, llm::GenerationParams{}, templateOptions(engine));
    if (prefixSessions_.size() >= 6) prefixSessions_.clear();
    prefixSessions_[key] = session;
  }
  session->prefill(known.user, prefillStop_.get_token());
}

void LocalLLMCore::refineWithEngine(std::shared_ptr<Generation> g) {
  const auto engine = g->request.settings.activeEngine;
  if (isMLX(engine)) {
    auto proceed = [this, g, engine] {
      if (isLoaded(engine)) return generateWithHubModel(g);
      if (!g->isCommand) {
        later([g] { g->done({g->cleaned, 1, kLabelDirect, false}); });
        return;
      }
      finishFallback(g);  // a command without a hub model goes to the system model
    };
    // Refinement loads only a model already on disk; it never downloads one.
    if (loadedEngineID_ != engine && cachedModelDirectory(engine)) downloadOrLoad(engine, proceed);
    else proceed();
    return;
  }
  finishFallback(g);
}

// The operating system's model, which Linux does not have: the fallback text.
void LocalLLMCore::finishFallback(std::shared_ptr<Generation> g) {
  RefinementResult result = g->isCommand ? RefinementResult{*g->request.selectedText, 1, kLabelNoModel, true}
                                         : RefinementResult{g->cleaned, 1, kLabelDirect, false};
  later([g, result] { g->done(result); });
}

void LocalLLMCore::generateWithHubModel(std::shared_ptr<Generation> g) {
  const auto engine = g->request.settings.activeEngine;
  const auto start = loop_.now();
  llm::GenerationParams params;  // greedy: temperature 0, top-p 1, top-k and min-p off
  params.maxNewTokens = maxNewTokens(text::graphemeLength(g->isCommand ? *g->request.selectedText : g->cleaned));
  const std::string key = sessionKey(engine, g->prompt.system);

  std::shared_ptr<LlmSession> session;
  bool reused = false;
  if (auto it = prefixSessions_.find(key); it != prefixSessions_.end()) {
    session = it->second->fork();
    session->setParams(params);  // the cached session keeps its own
    reused = true;
  } else {
    session = activeContainer_->newSession(g->prompt.system, params, templateOptions(engine));
  }

  auto stop = std::make_shared<std::stop_source>();
  auto settled = std::make_shared<bool>(false);
  auto container = activeContainer_;
  // A new session is kept whatever the outcome: a stopped or failed generation leaves the
  // instructions it processed in the model, and the next dictation forks from them.
  auto keep = [this, key, session, reused, container] {
    if (reused || activeContainer_ != container) return;
    if (prefixSessions_.size() >= 6) prefixSessions_.clear();
    prefixSessions_[key] = session;
  };
  auto failed = [this, g, start, keep] {
    keep();
    later([this, g, start] {
      g->done({g->fallback, elapsedMs(start, loop_.now()), g->isCommand ? kLabelNoModel : kLabelDirect, g->isCommand});
    });
  };
  // The watchdog settles the call with the fallback at once; an answer that comes
  // later is never used.
  auto watchdog = loop_.after(timeLimit(g->isCommand, g->cleaned), [stop, settled, failed, engine] {
    if (*settled) return;
    *settled = true;
    stop->request_stop();
    logEvent("llm.generation.timeout", {{"engine", std::string(rawValue(engine))}});
    failed();
  });
  auto post = poster();
  session->respond(
      g->prompt.user, stop->get_token(),
      [this, post, g, engine, reused, stop, settled, watchdog, failed, keep, start](std::optional<std::string> answer) {
        post([=, this] {
          if (*settled) return;
          *settled = true;
          watchdog->cancel();
          if (!answer || stop->stop_requested()) {
            logEvent("llm.generation.failed", {{"engine", std::string(rawValue(engine))}});
            return failed();
          }
          keep();
          std::int64_t ms = elapsedMs(start, loop_.now());
          setLastInference(ms, reused);
          const RefineRequest& r = g->request;
          std::string text = stripRepeatedContext(*answer, r.previousContext);
          text = FastCleaner::sanitizeLLMOutput(text, g->fallback, g->isCommand, g->isTranslation);
          if (!g->isCommand && !g->isTranslation)
            text = FastCleaner::clean(text, r.dictionary, {}, r.settings.language);
          RefinementResult result{text, ms, std::string(displayName(engine)), g->isCommand};
          g->done(result);
        });
      });
}

}  // namespace murvel::llmcore
