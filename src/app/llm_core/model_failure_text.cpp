/*
 * Turns a caught exception into one German sentence to show. The two exported functions rethrow
 * the pointer they are given and let the catch clauses pick the cause: hub errors pass on their
 * own text, file and memory failures share the helpers and constants below, and whatever is not
 * recognised ends in a general sentence. Errors of the chat runtime are sorted by searching their
 * message for known English fragments.
 */
#include "app/llm_core/model_failure_text.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <string_view>

#include "kit/speech/parakeet_failure.h"
#include "runtime/hub/hub_error.h"
#include "runtime/llm/llama_runtime.h"

namespace murvel {

namespace {

constexpr const char* kDiskFull = "Nicht genug freier Speicherplatz für das Modell.";
constexpr const char* kNoMemory =
    "Nicht genug Arbeitsspeicher für dieses Sprachmodell. Schließe andere Programme oder wähle ein kleineres Modell.";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A local file failure, without the standard library's English.
std::string fileFailureText(const std::filesystem::filesystem_error& e) {
  // Comparing with std::errc tests the portable condition, so the platform's own error numbers
  // need not appear here.
  if (e.code() == std::errc::no_space_on_device) return kDiskFull;
  if (e.code() == std::errc::permission_denied || e.code() == std::errc::read_only_file_system)
    return "Der Modellordner ist nicht beschreibbar: " + e.path1().string();
  return "Die Modelldateien ließen sich nicht ablegen: " + e.path1().string();
}

// The order of the tests decides when a message holds several fragments: a specific cause comes
// before the general "could not load the model". So "could not load the model: failed to allocate
// buffer" matches "alloc" and gives the memory sentence, not the one about a damaged file. The
// search is case-sensitive, and a message without a known fragment reaches the last line.
std::string llmFailureText(std::string_view what) {
  if (contains(what, "model file not found")) return "Die Modelldatei fehlt. Bitte lade das Modell erneut.";
  if (contains(what, "alloc") || contains(what, "memory") || contains(what, "could not create a llama context"))
    return kNoMemory;
  if (contains(what, "chat template")) return "Dieses Sprachmodell bringt keine passende Gesprächsvorlage mit.";
  if (contains(what, "could not load the model"))
    return "Die Modelldatei ließ sich nicht lesen: Sie ist beschädigt oder unvollständig. Lösche sie und lade das "
           "Modell erneut.";
  return "Das Sprachmodell konnte nicht geladen werden.";
}

}  // namespace

// `error` must hold an exception, since rethrowing a null pointer is undefined.
std::string speechModelFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const quorvin::ParakeetFailure& f) {
    using F = quorvin::ParakeetFailure;
    if (auto* s = std::get_if<F::NotEnoughSpace>(&f.value()))
      return "Nicht genug freier Speicherplatz: Das Sprachmodell braucht " + std::to_string(s->neededMB) +
             " MB, frei sind " + std::to_string(s->freeMB) + " MB.";
    if (auto* d = std::get_if<F::DownloadFailed>(&f.value())) return "Download fehlgeschlagen: " + d->text;
    if (auto* u = std::get_if<F::Unavailable>(&f.value())) return "Das Sprachmodell ist nicht verfügbar: " + u->text;
    if (f.is<F::ModelMissing>()) return "Das Sprachmodell fehlt. Bitte lade es.";
    // Reached by the alternatives that none of the tests above took.
    return "Das Sprachmodell ließ sich nicht laden: Die Datei ist beschädigt oder unvollständig. Bitte lade es "
           "erneut.";
  } catch (const hub::HubError& e) {
    return e.what();
  } catch (const std::filesystem::filesystem_error& e) {
    return fileFailureText(e);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
  }
  return "Das Sprachmodell ließ sich nicht laden.";
}

std::string chatModelFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const hub::HubError& e) {
    return e.what();
  } catch (const llm::LlmError& e) {
    return llmFailureText(e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    return fileFailureText(e);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
  }
  return "Das Sprachmodell konnte nicht geladen werden.";
}

std::string chatRuntimeMismatchText() {
  return "Die Sprachmodell-Laufzeit passt nicht zu dieser Version von Murvel. Bitte installiere Murvel erneut.";
}

}  // namespace murvel
