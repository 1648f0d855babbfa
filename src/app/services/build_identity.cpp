/*
 * Publishes one pair of compile-time macros as the version and build, so that Qt and the kit's
 * bundle entries report the same version.
 */
#include "app/services/build_identity.h"

#include <QCoreApplication>
#include <QString>

#include <nlohmann/json.hpp>

#include "kit/core/foundation/app_config.h"

namespace murvel {

std::string programVersion() { return MURVEL_PROGRAM_VERSION; }
std::string programBuild() { return MURVEL_PROGRAM_BUILD; }

void installBuildIdentity() {
  // A static setter, so no application object is needed yet.
  QCoreApplication::setApplicationVersion(QString::fromStdString(programVersion()));
  quorvin::AppConfig::setMainBundleInfo(
      {{"CFBundleShortVersionString", programVersion()}, {"CFBundleVersion", programBuild()}});
}

}  // namespace murvel
