/*
 * Decides once, in the constructor, whether this build counts as set up for updates, and turns a
 * check request into a log entry followed by opening the product page. The public constructor
 * fills Options from build macros and the command line; the other one takes them ready-made, and
 * both end in the same logic. The address is checked again on each request.
 */
#include "app/engine/updater_controller.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "app/services/diagnostic_log.h"
#include "base/text.h"

namespace murvel {

namespace {

std::vector<std::string> applicationArguments() {
  std::vector<std::string> out;
  // QCoreApplication::arguments() needs a live application object; without one the list stays
  // empty and no test run is detected.
  if (QCoreApplication::instance())
    for (const QString& a : QCoreApplication::arguments()) out.push_back(a.toStdString());
  return out;
}

std::string trimmed(const std::string& s) { return std::string(text::trimWhere(s, text::isAsciiWhiteSpace)); }

}  // namespace

MurvelUpdaterController::MurvelUpdaterController(QObject* parent)
    : MurvelUpdaterController(Options{MURVEL_UPDATE_SIGNING_KEY, applicationArguments(), MURVEL_PRODUCT_PAGE, {}, nullptr},
                              parent) {}

MurvelUpdaterController::MurvelUpdaterController(Options options, QObject* parent)
    : Updater(parent), options_(std::move(options)) {
  bool testRun = false;
  for (const auto& a : options_.arguments)
    if (MacDiagnosticLog::isTestRunArgument(a)) testRun = true;
  configured_ = !testRun && !trimmed(options_.signingKey).empty();
  if (!options_.openUrl) options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QUrl MurvelUpdaterController::productPageUrl() const {
  // StrictMode rejects malformed addresses where the default would repair them. "example.org/app"
  // parses but is relative, so it yields an invalid QUrl and nothing opens.
  QUrl url(QString::fromStdString(trimmed(options_.productPage)), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return {};
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return {};
  url.setFragment(QString::fromLatin1(kPageAnchor));
  return url;
}

void MurvelUpdaterController::checkForUpdates() {
  MacDiagnosticLog* log = options_.log ? options_.log : &MacDiagnosticLog::shared();
  log->record("updater.check_requested");
  // A configured build would ask its update framework here; none exists on this platform,
  // so both cases lead to the product page, where the packages are.
  const QUrl url = productPageUrl();
  if (url.isValid()) options_.openUrl(url);
}

}  // namespace murvel
