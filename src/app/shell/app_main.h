// The application entry, shared by the executable and the shell tests.
#pragma once

namespace murvel {

int runApplication(int argc, char** argv);

}  // namespace murvel
