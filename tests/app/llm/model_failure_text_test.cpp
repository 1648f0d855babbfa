/*
 * Pins the German sentences shown to the user when a speech or chat model cannot be fetched or
 * loaded. Each test holds a table of exceptions with the exact text expected, and passes every row
 * to the one translation function under test. The exceptions travel as exception_ptr, so the
 * functions have to recover the concrete type, and sometimes the message, to choose a sentence.
 * Unknown exceptions end in a general sentence that differs between the two functions.
 */
#include "app/llm_core/model_failure_text.h"

#include <filesystem>
#include <new>

#include <gtest/gtest.h>

#include "kit/speech/parakeet_failure.h"
#include "runtime/hub/hub_error.h"
#include "runtime/llm/llama_runtime.h"

namespace murvel {
namespace {

using quorvin::ParakeetFailure;

// Wraps an exception without throwing it. E is deduced from the argument, so the pointer keeps the
// concrete type that the translation tells cases apart by; passing a base class reference would
// slice it.
template <class E>
std::exception_ptr as(E e) {
  return std::make_exception_ptr(std::move(e));
}

// Same message and path for each code, so only the error code can lead to different sentences. The
// path matters too: the read-only case expects it in the text.
std::filesystem::filesystem_error fileError(std::errc code) {
  return std::filesystem::filesystem_error("cannot write", "/home/u/.local/share/Murvel/Models",
                                           std::make_error_code(code));
}

// Some details are kept and others dropped: a download reason follows the prefix "Download
// fehlgeschlagen: ", while the technical "bad magic 0x1234" must not appear. For
// notEnoughSpace(1800, 312) the first number is the space needed and the second the space free.
TEST(ModelFailureText, SpeechModelFailuresInGerman) {
  using K = hub::HubError::Kind;
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string text;
  } cases[] = {
      {"no network", as(ParakeetFailure::downloadFailed("Keine Internetverbindung.")),
       "Download fehlgeschlagen: Keine Internetverbindung."},
      {"digest mismatch",
       as(ParakeetFailure::downloadFailed("Die Datei x.bin ist beschädigt (Prüfsumme stimmt nicht).")),
       "Download fehlgeschlagen: Die Datei x.bin ist beschädigt (Prüfsumme stimmt nicht)."},
      {"space gate", as(ParakeetFailure::notEnoughSpace(1800, 312)),
       "Nicht genug freier Speicherplatz: Das Sprachmodell braucht 1800 MB, frei sind 312 MB."},
      {"damaged on disk", as(ParakeetFailure::loadFailed("bad magic 0x1234")),
       "Das Sprachmodell ließ sich nicht laden: Die Datei ist beschädigt oder unvollständig. Bitte lade es erneut."},
      {"missing", as(ParakeetFailure::modelMissing()), "Das Sprachmodell fehlt. Bitte lade es."},
      {"hub error as it is", as(hub::HubError(K::server, "Der Modell-Server meldet einen Fehler (HTTP 500)")),
       "Der Modell-Server meldet einen Fehler (HTTP 500)"},
      {"disk full while writing", as(fileError(std::errc::no_space_on_device)),
       "Nicht genug freier Speicherplatz für das Modell."},
      {"read-only folder", as(fileError(std::errc::read_only_file_system)),
       "Der Modellordner ist nicht beschreibbar: /home/u/.local/share/Murvel/Models"},
      {"anything else", as(std::runtime_error("boom")), "Das Sprachmodell ließ sich nicht laden."},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(speechModelFailureText(c.error), c.text) << c.name;
}

// LlmError has one type for several causes, so its message decides. Two rows begin with "could not
// load the model: " yet expect different sentences: the one about file bounds means a damaged
// file, the one about alloc_buffer means too little memory.
TEST(ModelFailureText, ChatModelFailuresWithoutLlamaCppsEnglish) {
  using K = hub::HubError::Kind;
  // Shared by three rows: the failed buffer allocation, the context that could not be created, and
  // std::bad_alloc, which carries no llama.cpp message.
  const std::string noMemory =
      "Nicht genug Arbeitsspeicher für dieses Sprachmodell. Schließe andere Programme oder wähle ein kleineres Modell.";
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string text;
  } cases[] = {
      {"hub: no network", as(hub::HubError(K::network, "Keine Internetverbindung.")), "Keine Internetverbindung."},
      {"hub: disk full", as(hub::HubError(K::diskFull, "Nicht genug freier Speicherplatz für das Modell.")),
       "Nicht genug freier Speicherplatz für das Modell."},
      {"file gone", as(llm::LlmError("model file not found: /x/Qwen3-1.7B-Q4_K_M.gguf")),
       "Die Modelldatei fehlt. Bitte lade das Modell erneut."},
      {"unreadable file",
       as(llm::LlmError("could not load the model: llama_model_load: error loading model: tensor 'blk.0' data is "
                        "not within the file bounds")),
       "Die Modelldatei ließ sich nicht lesen: Sie ist beschädigt oder unvollständig. Lösche sie und lade das Modell "
       "erneut."},
      {"allocation", as(llm::LlmError("could not load the model: ggml_backend_cpu_buffer_type_alloc_buffer: failed")),
       noMemory},
      {"context", as(llm::LlmError("could not create a llama context: ")), noMemory},
      {"template", as(llm::LlmError("the model has no chat template")),
       "Dieses Sprachmodell bringt keine passende Gesprächsvorlage mit."},
      {"bad_alloc", as(std::bad_alloc()), noMemory},
      {"disk full while writing", as(fileError(std::errc::no_space_on_device)),
       "Nicht genug freier Speicherplatz für das Modell."},
      {"anything else", as(std::runtime_error("weird")), "Das Sprachmodell konnte nicht geladen werden."},
  };
  for (const auto& c : cases) EXPECT_EQ(chatModelFailureText(c.error), c.text) << c.name;
}

}  // namespace
}  // namespace murvel
