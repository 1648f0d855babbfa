#include <chrono>
#include <csignal>

#include "app/shell/app_main.h"
#include "base/worker_threads.h"

int main(int argc, char** argv) {
  // Any program may read the clipboard we serve and go away mid-way: a write into a pipe
  // or socket whose reader is gone fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  int rc = murvel::runApplication(argc, argv);
  // Background work (a sync, late work a time limit gave up on) gets a short while to end
  // once everything else is gone; what still runs after that ends with the process.
  murvel::WorkerThreads::shared().joinAll(std::chrono::seconds(2));
  return rc;
}
