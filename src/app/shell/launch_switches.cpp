#include "app/shell/launch_switches.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <string_view>

#include "app/shell/bus_service.h"
#include "app/state/murvel_app_state.h"

namespace murvel {

namespace {

QString folded(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

// The rest of the first argument with this prefix.
std::optional<std::string> firstWithPrefix(const std::vector<std::string>& arguments, std::string_view prefix) {
  for (const std::string& a : arguments)
    if (a.starts_with(prefix)) return a.substr(prefix.size());
  return std::nullopt;
}

}  // namespace

std::optional<SidebarTab> sidebarTabForPageName(const std::string& name) {
  const QString wanted = folded(QString::fromStdString(name));
  for (SidebarTab tab : kAllSidebarTabs) {
    const std::string_view raw = rawValue(tab);
    if (folded(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()))) == wanted) return tab;
  }
  return std::nullopt;
}

LaunchSwitches parseLaunchSwitches(const std::vector<std::string>& arguments) {
  LaunchSwitches out;
  if (auto name = firstWithPrefix(arguments, "--tab=")) out.tab = sidebarTabForPageName(*name);
  for (const std::string& a : arguments)
    if (a == "--preview-hud") out.previewHud = true;
  const std::optional<std::string> outPath = firstWithPrefix(arguments, "--out=");
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--benchmark-e2e") continue;
    if (i + 1 < arguments.size())
      out.benchmark = LaunchSwitches::Benchmark{arguments[i + 1], outPath.value_or("/tmp/murvel-e2e-benchmark.json")};
    break;
  }
  if (auto file = firstWithPrefix(arguments, "--test-file="))
    out.fileTest = LaunchSwitches::FileTest{*file, outPath.value_or("/tmp/murvel-file-test.json")};
  out.qaDir = firstWithPrefix(arguments, "--render-qa-dir=");
  return out;
}

LaunchSwitches launchSwitchesFromArguments(const QStringList& arguments) {
  std::vector<std::string> list;
  for (const QString& a : arguments) list.push_back(a.toStdString());
  return parseLaunchSwitches(list);
}

bool startsTestMode(const LaunchSwitches& switches) {
  return switches.benchmark || switches.fileTest || switches.qaDir;
}

void applyLaunchSwitches(const LaunchSwitches& switches, MurvelAppState& state) {
  if (switches.tab) state.navigation().setSelectedTab(*switches.tab);
  if (switches.previewHud) {
    QPointer<MurvelAppState> guard(&state);
    QTimer::singleShot(500, &state, [guard] {
      if (guard) guard->toggleHUDPreview();
    });
  }
}

bool handOverToRunningInstance(QDBusConnection connection, const LaunchSwitches& switches,
                               std::chrono::milliseconds timeout) {
  if (switches.tab) {
    const std::string_view raw = rawValue(*switches.tab);
    const QVariantList page{QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()))};
    if (!MurvelBusService::activateRunningInstanceAction(connection, MurvelBusService::kShowPageAction, page, timeout))
      return false;
  }
  if (switches.previewHud &&
      !MurvelBusService::activateRunningInstanceAction(connection, MurvelBusService::kPreviewHudAction, {}, timeout))
    return false;
  return MurvelBusService::activateRunningInstance(connection, timeout);
}

void acceptHandOvers(MurvelBusService& bus, MurvelAppState& state) {
  QObject::connect(&bus, &MurvelBusService::pageRequested, &state, [&state](const QString& name) {
    if (auto tab = sidebarTabForPageName(name.toStdString())) state.navigation().setSelectedTab(*tab);
  });
  QObject::connect(&bus, &MurvelBusService::hudPreviewRequested, &state, &MurvelAppState::toggleHUDPreview);
}

}  // namespace murvel
