// The X11 CLIPBOARD through QClipboard, with a change count. Qt learns of other owners
// through XFixes selection events; our own writes are counted when they are made, and the
// change signal they cause is recognised by the data object, so each write counts once.
#pragma once

#include <QObject>

#include "app/engine/text_injector.h"

class QMimeData;

namespace murvel {

class SystemClipboard : public QObject, public TextInjector::Clipboard {
  Q_OBJECT
public:
  // Reading a foreign clipboard waits for its owner; stop taking formats after this long.
  static constexpr int kSnapshotBudgetMs = 1500;
  static constexpr int kOwnerProbeMs = 300;

  SystemClipboard();
  TextInjector::Snapshot snapshot() override;
  bool setText(const std::string& text) override;
  void restore(TextInjector::Snapshot snapshot) override;
  // PRIMARY is not counted: only the clipboard is restored.
  bool setPrimaryText(const std::string& text) override;
  // Qt learns of a new owner only when its event loop runs; a new owner that the server
  // already knows counts as a write as well, so a restore never overwrites it.
  uint64_t changeCount() const override;

private:
  bool write(QMimeData* data);
  void noteOwnerBefore();
  bool tookClipboard();
  unsigned long ownerBefore_ = 0;
  unsigned long ownerWindow_ = 0;  // the window through which Qt owns the clipboard
  void onChanged();
  uint64_t count_ = 0;
  const QMimeData* own_ = nullptr;
};

// The paste keystroke through XTest, its strokes announced to the hotkey monitor.
class XTestPasteKeystroke : public TextInjector::PasteKeystroke {
public:
  bool post(desktop::PasteChord chord) override;
};

// The paste keystroke of the session's chosen back end.
class ChosenPasteKeystroke : public TextInjector::PasteKeystroke {
public:
  bool post(desktop::PasteChord chord) override;
  bool insertsText() const override;
  bool insert(const std::string& text) override;
  bool keysPending() const override;
  uint64_t keyFailures() const override;
};

// Trust and the password-field test through the desktop's accessibility.
class AtspiFocus : public TextInjector::Focus {
public:
  bool isTrusted() override;
  bool isFocusedElementSecureField() override;
  std::string frontmostAppID() override;
  std::optional<std::string> textBeforeCaret() override;
};

}  // namespace murvel
