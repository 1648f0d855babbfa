/*
 * Keeps one marked item with its delete action. An empty key means nothing is marked, and confirm
 * and cancel then emit nothing.
 */
#include "app/ui/lists/pending_deletion.h"

namespace murvel {

void PendingDeletion::mark(QString key, QString title, QString message, std::function<void()> onConfirm) {
  key_ = std::move(key);
  title_ = std::move(title);
  message_ = std::move(message);
  onConfirm_ = std::move(onConfirm);
  emit changed();
}

void PendingDeletion::confirm() {
  if (!active()) return;
  // Runs while the key and texts are still set.
  if (onConfirm_) onConfirm_();
  cancel();
}

void PendingDeletion::cancel() {
  if (!active()) return;
  key_.clear();
  title_.clear();
  message_.clear();
  onConfirm_ = nullptr;
  emit changed();
}

}  // namespace murvel
