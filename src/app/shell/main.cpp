#include <chrono>

#include "app/shell/app_main.h"
#include "base/worker_threads.h"

int main(int argc, char** argv) {
  int rc = murvel::runApplication(argc, argv);
  // Background work (a sync, late work a time limit gave up on) gets a short while to end
  // once everything else is gone; what still runs after that ends with the process.
  murvel::WorkerThreads::shared().joinAll(std::chrono::seconds(2));
  return rc;
}
