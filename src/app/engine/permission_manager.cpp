/*
 * Finds out whether the microphone and the desktop's accessibility can be used, by queueing probes
 * for one worker thread and bringing the answers back to the main thread. A refresh or an
 * accessibility prompt becomes a job whose Answer is posted to apply(), which updates the flags
 * and signals what changed. A microphone request shares the queue but hands its result to a
 * coroutine through a future. The queue, the stop flag and the owner pointer live in a Worker held
 * by both manager and thread, guarded by its mutex.
 */
#include "app/engine/permission_manager.h"

#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/engine/desktop_trust.h"
#include "app/services/service_future.h"
#include "base/worker_threads.h"
#include "platform/atspi/a11y_status.h"
#include "platform/audio/pulse_client.h"

namespace murvel {

namespace {

// The first settings tool found, with its arguments.
void openFirst(const std::vector<std::pair<QString, QStringList>>& tools) {
  for (const auto& [program, arguments] : tools) {
    // A tool that is missing or fails to start gives way to the next; when none starts, nothing
    // happens.
    if (QStandardPaths::findExecutable(program).isEmpty()) continue;
    if (QProcess::startDetached(program, arguments)) return;
  }
}

}  // namespace

// The reason needs its murvel:: prefix: inside the class the bare name would find the member
// function, not the free one.
PermissionManager::PermissionManager(QObject* parent)
    : PermissionManager(Probes{[] { return pulse::PulseClient::shared() != nullptr; }, [] { return refreshDesktopTrust(); },
                               [] { return atspi::setAccessibilityEnabled(true); },
                               [] { return QString::fromStdString(murvel::desktopUnavailableReason().value_or("")); }},
                        parent) {}

// One thread of the shared worker set that runs the probes in order. It outlives its manager
// when a probe hangs at exit (shutdown waits for it only boundedly); `owner` is cleared
// first, so no answer reaches a manager that is gone.
struct PermissionManager::Worker {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopped = false;
  bool refreshQueued = false;
  PermissionManager* owner = nullptr;

  static void run(std::shared_ptr<Worker> w) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock g(w->m);
        w->cv.wait(g, [&] { return w->stopped || !w->jobs.empty(); });
        // Stopping wins over queued work: jobs still waiting are dropped unrun.
        if (w->stopped) return;
        job = std::move(w->jobs.front());
        w->jobs.pop_front();
      }
      // Runs with the mutex released: jobs lock it themselves, and a hanging probe would otherwise
      // block callers on the main thread.
      job();
    }
  }
};

PermissionManager::PermissionManager(Probes probes, QObject* parent)
    : Permissions(parent), probes_(std::move(probes)), worker_(std::make_shared<Worker>()) {
  worker_->owner = this;
  WorkerThreads::shared().start([worker = worker_] { Worker::run(worker); });
}

// Does not wait for a running probe. Taking the mutex lets a job that is just posting its answer
// finish first; later jobs find no owner.
PermissionManager::~PermissionManager() {
  std::lock_guard g(worker_->m);
  worker_->owner = nullptr;
  worker_->stopped = true;
  worker_->cv.notify_all();
}

void PermissionManager::probeOffThread(bool enableAccessibility) {
  std::lock_guard g(worker_->m);
  if (!enableAccessibility) {
    // Three refreshes before the job starts make one job. A prompt is never merged, because it
    // must also turn the switch on.
    if (worker_->refreshQueued) return;
    worker_->refreshQueued = true;
  }
  // The job sits in the Worker's own queue, so a shared pointer here would be a cycle that keeps
  // the Worker alive.
  std::weak_ptr<Worker> weak = worker_;
  worker_->jobs.push_back([weak, probes = probes_, enableAccessibility] {
    auto w = weak.lock();
    if (!w) return;
    {
      std::lock_guard g(w->m);
      // Cleared before probing, so that a refresh arriving meanwhile queues a new job: this one
      // may already have read the older state.
      if (!enableAccessibility) w->refreshQueued = false;
    }
    if (enableAccessibility && probes.enableAccessibility) probes.enableAccessibility();
    Answer answer;
    answer.microphone = probes.microphone && probes.microphone();
    answer.accessibility = probes.accessibility && probes.accessibility();
    answer.reason = probes.unavailableReason ? probes.unavailableReason() : QString();
    // Held across the test and the post, so the destructor cannot clear the owner between them.
    std::lock_guard g(w->m);
    // Posted to the main thread; dropped there if the manager is deleted before it runs.
    if (PermissionManager* owner = w->owner)
      QMetaObject::invokeMethod(owner, [owner, answer] { owner->apply(answer); }, Qt::QueuedConnection);
  });
  worker_->cv.notify_one();
}

void PermissionManager::apply(const Answer& answer) {
  setMicrophone(answer.microphone);
  setAccessibility(answer.accessibility, answer.reason);
}

void PermissionManager::setMicrophone(bool value) {
  if (value == microphoneAuthorized_) return;
  microphoneAuthorized_ = value;
  emit microphoneAuthorizedChanged();
}

void PermissionManager::setAccessibility(bool value, const QString& reason) {
  // A new reason alone also signals: false with "A" followed by false with "B" notifies, though
  // the flag stays false.
  if (value == accessibilityAuthorized_ && reason == unavailableReason_) return;
  accessibilityAuthorized_ = value;
  unavailableReason_ = reason;
  emit accessibilityAuthorizedChanged();
}

void PermissionManager::refresh() { probeOffThread(false); }

QFuture<bool> PermissionManager::probeMicrophoneOffThread() {
  // A promise left unfulfilled (the worker stopped first) cancels its future.
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> future = promise->future();
  std::lock_guard g(worker_->m);
  worker_->jobs.push_back([promise, probe = probes_.microphone] {
    promise->addResult(probe && probe());
    promise->finish();
  });
  worker_->cv.notify_one();
  return future;
}

QCoro::Task<bool> PermissionManager::requestMicrophoneOffThread() {
  QPointer<PermissionManager> self(this);
  QFuture<bool> answer = probeMicrophoneOffThread();
  try {
    co_await finishedServiceFuture(answer);
  } catch (const std::exception&) {
    co_return false;
  }
  // The manager may have been deleted during the wait, so no member is touched before this test.
  if (!self) co_return false;
  self->setMicrophone(answer.result());
  co_return self->microphoneAuthorized_;
}

void PermissionManager::promptAccessibility() { probeOffThread(true); }

void PermissionManager::openMicrophoneSettings() {
  openFirst({{"gnome-control-center", {"sound"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {"-t", "4"}}});
}

void PermissionManager::openAccessibilitySettings() {
  openFirst({{"gnome-control-center", {"universal-access"}}, {"systemsettings", {"kcm_access"}}});
}

}  // namespace murvel
