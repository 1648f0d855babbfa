// This program's version and build, from the project's CMake version: the problem report
// names them, and the kit's build fingerprint is made of them.
#pragma once

#include <string>

namespace murvel {

std::string programVersion();  // "major.minor.patch" of the project's version
std::string programBuild();    // its fourth component, "0" when it has none

// Makes them the Qt application's version and the kit's main-program entries. Once, at
// the start of the process.
void installBuildIdentity();

}  // namespace murvel
