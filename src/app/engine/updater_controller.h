// Software updates. On Linux they come from the package manager, so the update
// framework stays inactive unless a build carries an update signing key; the action then
// opens the product's web page. The decision is made once, at creation.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

#include "app/services/updater.h"

namespace murvel {

class MacDiagnosticLog;

class MurvelUpdaterController : public Updater {
  Q_OBJECT

public:
  struct Options {
    std::string signingKey;               // the build's update signing key; blank: none
    std::vector<std::string> arguments;   // the command line, to tell test runs
    std::string productPage;              // the product's web page, without the anchor
    std::function<bool(const QUrl&)> openUrl;  // default: the desktop's browser
    MacDiagnosticLog* log = nullptr;      // default: the shared log
  };
  static constexpr const char* kPageAnchor = "linux";

  // From the build configuration and the application's arguments.
  explicit MurvelUpdaterController(QObject* parent = nullptr);
  explicit MurvelUpdaterController(Options options, QObject* parent = nullptr);

  bool isConfiguredForReleases() const override { return configured_; }
  // The page the action opens; invalid when the configured address is not one.
  QUrl productPageUrl() const;

  // Records "updater.check_requested", then opens the product page (there is no update
  // framework on this platform to ask).
  void checkForUpdates() override;

private:
  Options options_;
  bool configured_ = false;
};

}  // namespace murvel
