// Sorting and date finding on a dictated note of about 2,000 characters.
#include <benchmark/benchmark.h>

#include "kit/core/german/german_dates.h"
#include "kit/core/german/sorter.h"

namespace {

using namespace quorvin;

// Repeats the ten parts in order until the text is long enough, then trims it, so each call
// returns the same note.
std::string note() {
  static const char* parts[] = {
      "Einkaufsliste: Milch, Eier, Brot, Butter, Käse und Äpfel. ",
      "Zahnarzt morgen um 10 Uhr, Versichertenkarte mitnehmen. ",
      "Erinnere mich übermorgen daran, Mama anzurufen. ",
      "Ich muss noch die Wäsche waschen, das Auto putzen und den Rasen mähen. ",
      "Nächsten Freitag von 9 bis 11 Uhr Workshop mit dem Team im großen Raum. ",
      "Die Kinder spielen heute Nachmittag im Garten, und Oma kommt um halb vier zum Kaffee. ",
      "Kannst du am 3. Mai die Unterlagen für Dr. Meier vorbeibringen? ",
      "Nicht vergessen: Geschenk für Anna, Karte schreiben. ",
      "Wir haben lange über den Urlaub gesprochen und noch nichts entschieden, weil alles teurer geworden ist. ",
      "Viertel nach drei Telefonat mit der Bank wegen des Kredits. ",
  };
  std::string s;
  // Whole rounds are appended, so the text ends up at or above 2000 bytes, usually past it.
  while (s.size() < 2000)
    for (const char* p : parts) s += p;
  // Cuts at the last space at or before index 2000, which leaves at most 2000 bytes and never
  // splits a word or a multi-byte umlaut.
  return s.substr(0, s.rfind(' ', 2000));
}

const Calendar& calendar() {
  // Built on the first call and shared by both benchmarks afterwards.
  static const Calendar c = Calendar::gregorian("Europe/Berlin");
  return c;
}

// A fixed Wednesday, 9:00 in Berlin, keeps relative words stable between runs: "morgen" stays 11
// January.
TimePoint reference() { return *calendar().settingTime(*calendar().date(2024, 1, 10), 9, 0); }

void BM_SorterSort(benchmark::State& state) {
  const std::string text = note();
  // reference() is evaluated inside the timed loop, so its calendar arithmetic counts towards each
  // iteration.
  for (auto _ : state) benchmark::DoNotOptimize(Sorter::sort(text, reference(), calendar(), false));
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SorterSort)->Unit(benchmark::kMillisecond);

void BM_GermanDatesFind(benchmark::State& state) {
  const std::string text = note();
  for (auto _ : state) benchmark::DoNotOptimize(GermanDates::find(text, reference(), calendar()));
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GermanDatesFind)->Unit(benchmark::kMillisecond);

}  // namespace
