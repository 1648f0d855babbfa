/*
 * Feeds the studio sidebar from five shared state objects and sends its clicks back to them. The
 * tab and the spectrum bars are read through on demand, while the pill and the readiness line are
 * kept as text, so that a state change that leaves them equal emits nothing. Until the features
 * are attached, getters give defaults and clicks do nothing.
 */
#include "app/ui/studio/sidebar_model.h"

#include <QVariantMap>

#include "app/ui/studio/shell_texts.h"

namespace murvel {

// Built once for QML, since the property is CONSTANT. A symbol has to be in the table of
// symbol_images.cpp, where an unknown name renders as a transparent image.
QVariantList SidebarModel::groups() const {
  struct Item {
    SidebarTabForQml::Kind tab;
    const char* title;
    const char* symbol;
  };
  auto group = [](const QString& title, std::initializer_list<Item> items) {
    QVariantList list;
    for (const Item& i : items)
      list << QVariantMap{{QStringLiteral("tab"), QVariant::fromValue(i.tab)},
                          {QStringLiteral("title"), QString::fromUtf8(i.title)},
                          {QStringLiteral("symbol"), QString::fromUtf8(i.symbol)}};
    return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("items"), list}};
  };
  using T = SidebarTabForQml;
  // The speech-quality page has no item: the settings page leads there.
  return {group({}, {{T::Overview, "Verlauf", "clock"}, {T::Files, "Dateien", "doc.text"}}),
          group(QStringLiteral("Anpassen"), {{T::Modes, "Profile & Apps", "square.stack"},
                                             {T::Dictionary, "Wörterbuch", "text.book.closed"},
                                             {T::Snippets, "Textbausteine", "text.quote"}}),
          group(QStringLiteral("System"), {{T::Settings, "Einstellungen", "gearshape"}})};
}

// Dereferences all five pointers unchecked, so it may run only while hasFeatures() holds.
void SidebarModel::featuresAttached() {
  connect(navigation_, &NavigationState::selectedTabChanged, this, &SidebarModel::tabChanged);
  connect(dictation_, &DictationState::spectrumBarsChanged, this, &SidebarModel::spectrumBarsChanged);
  connect(hud_, &HudState::phaseChanged, this, &SidebarModel::updatePill);
  connect(settings_, &SettingsState::workspaceChanged, this, &SidebarModel::updatePill);
  connect(readiness_, &ReadinessState::statusChanged, this, &SidebarModel::updateReadiness);
  // The signals report later changes only; these two calls fetch the state that already exists.
  updatePill();
  updateReadiness();
}

SidebarTabForQml::Kind SidebarModel::tab() const {
  return attached() ? navigation_->tabKind() : SidebarTabForQml::Overview;
}

QList<qreal> SidebarModel::spectrumBars() const {
  return attached() ? dictation_->spectrumBarsForView() : QList<qreal>();
}

void SidebarModel::select(SidebarTabForQml::Kind tab) {
  if (attached()) navigation_->setSelectedTab(SidebarTabForQml::toTab(tab));
}

void SidebarModel::toggleDictation() {
  if (attached()) dictation_->toggleDictation();
}

void SidebarModel::openReadiness() { select(SidebarTabForQml::Settings); }

void SidebarModel::updatePill() {
  // The qualifier is needed: inside the class the member pillText() hides the free function.
  const QString text = QString::fromStdString(murvel::pillText(hud_->phase(), settings_->settings().hotkey));
  const bool recording = hud_->phase().isRecording();
  // Text and recording share pillChanged, so both are compared here and both are stored before the
  // signal goes out.
  if (text == pillText_ && recording == recording_) return;
  pillText_ = text;
  recording_ = recording;
  emit pillChanged();
}

void SidebarModel::updateReadiness() {
  double progress = 0;
  const auto status = readiness_->speechStatus(&progress);
  // No line becomes an empty text, which is what readinessVisible() tests.
  const QString text = QString::fromStdString(readinessMono(status, progress).value_or(std::string()));
  if (text == readinessText_) return;
  readinessText_ = text;
  emit readinessChanged();
}

}  // namespace murvel
