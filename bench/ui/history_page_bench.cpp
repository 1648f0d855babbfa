// The history page over a full history (250 records of 2,000 characters each) rendered
// offscreen: the time from a filter or search change, or a scroll step, to the next frame
// drawn. The goal for a filter change is one frame at 60 Hz (16 ms).
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <iostream>

#include "app/state/state_fixture.h"
#include "app/ui/history/history_page_model.h"
#include "app/ui/page_driver.h"
#include "app/ui/ui_test_support.h"

namespace {

using namespace murvel;

std::string longText(int seed) {
  static const char* words[] = {"Termin", "morgen", "bitte", "Unterlagen", "Kunde", "Angebot", "schicken", "kurz",
                                "Rückmeldung", "Projekt", "Freitag", "danke", "gerne", "Besprechung", "über"};
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) {
    if (!text.empty()) text += ' ';
    text += words[(seed * 7 + i * 3) % 15];
  }
  text.resize(2000);
  return text;
}

struct Page {
  Page() {
    if (h.state->navigation().showOnboarding()) h.state->settings().completeOnboarding();
    const auto now = std::chrono::system_clock::now();
    auto& history = h.state->mutableWorkspace().history;
    for (int i = 0; i < 250; ++i) {
      DictationRecord r;
      r.id = Uuid::random();
      r.createdAt = now - std::chrono::minutes(47 * i);
      r.finalText = longText(i);
      r.rawText = longText(i + 1);
      r.modeName = "Standard";
      r.appName = "Mail";
      r.audioDurationSeconds = 60;
      r.wasCommandMode = i % 3 == 0;
      history.push_back(std::move(r));
    }
    h.state->workspaceEdited();
    scene = std::make_unique<uitest::QmlScene>(
        QStringLiteral("import Murvel.Views\nOverviewSlot { width: 860; height: 700 }"),
        murvel::testing::slotFeatures(*h.state, QStringLiteral("OverviewSlot")));
    if (!scene->root()) std::cerr << scene->errors().toStdString() << "\n";
    model = qobject_cast<HistoryPageModel*>(scene->find(QStringLiteral("historyPage"))->property("model").value<QObject*>());
    list = scene->find(QStringLiteral("historyList"));
    frame();
  }
  // Polishes, synchronises and renders one frame, as the screen would show it next.
  void frame() { scene->window()->grabWindow(); }

  murvel::testing::StateHarness h;
  std::unique_ptr<uitest::QmlScene> scene;
  HistoryPageModel* model = nullptr;
  QQuickItem* list = nullptr;
};

Page& page() {
  static Page p;
  return p;
}

void BM_FilterChange(benchmark::State& state) {
  Page& p = page();
  const QString filters[] = {QStringLiteral("Diktat"), QStringLiteral("Befehl"), QStringLiteral("Alle")};
  int i = 0;
  for (auto _ : state) {
    p.model->setFilterName(filters[i++ % 3]);
    p.frame();
  }
  state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

// The model's share of a filter change: filtering, grouping and the list's row updates,
// without the view's layout and drawing.
void BM_FilterChangeModelOnly(benchmark::State& state) {
  Page& p = page();
  const QString filters[] = {QStringLiteral("Diktat"), QStringLiteral("Befehl"), QStringLiteral("Alle")};
  int i = 0;
  for (auto _ : state) p.model->setFilterName(filters[i++ % 3]);
  p.frame();
}
BENCHMARK(BM_FilterChangeModelOnly)->Unit(benchmark::kMillisecond);

void BM_SearchChange(benchmark::State& state) {
  Page& p = page();
  const QString queries[] = {QStringLiteral("angebot"), QStringLiteral("freitag danke"), QString()};
  int i = 0;
  for (auto _ : state) {
    p.model->setSearchQuery(queries[i++ % 3]);
    p.frame();
  }
}
BENCHMARK(BM_SearchChange)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
  Page& p = page();
  p.model->setFilterName(QStringLiteral("Alle"));
  p.model->setSearchQuery(QString());
  p.frame();
  qreal y = 0;
  for (auto _ : state) {
    y += 600;
    const qreal end = p.list->property("contentHeight").toReal() - p.list->height();
    if (y > end) y = 0;
    p.list->setProperty("contentY", y);
    p.frame();
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  murvel::uitest::ensureGuiApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
