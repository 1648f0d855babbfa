#include "app/engine/system_clipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "app/engine/desktop_backends.h"
#include "app/engine/desktop_trust.h"
#include "app/engine/x11_services.h"
#include "platform/atspi/focused_text.h"

namespace murvel {

namespace {

// Selection-protocol targets, not contents.
bool isProtocolTarget(const QString& format) {
  return format == "TARGETS" || format == "MULTIPLE" || format == "TIMESTAMP" || format == "SAVE_TARGETS" ||
         format == "DELETE";
}

}  // namespace

SystemClipboard::SystemClipboard() {
  connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) onChanged();
  });
}

void SystemClipboard::onChanged() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == own_) return;
  own_ = nullptr;
  ++count_;
}

uint64_t SystemClipboard::changeCount() const {
  if (own_ && ownerWindow_ != 0) {
    x11::X11Display* display = sharedDisplay();
    if (display && display->selectionOwner("CLIPBOARD") != ownerWindow_) return count_ + 1;
  }
  return count_;
}

TextInjector::Snapshot SystemClipboard::snapshot() {
  // Qt waits up to five seconds for each answer of a foreign owner; a hung owner is not
  // asked at all (its clipboard cannot be saved, nor pasted anywhere, anyway).
  QClipboard* clipboard = QGuiApplication::clipboard();
  x11::X11Display* display = sharedDisplay();
  if (display && !clipboard->ownsClipboard() &&
      !display->selectionOwnerResponds("CLIPBOARD", std::chrono::milliseconds(kOwnerProbeMs))) {
    return {};
  }
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data) return {};
  const QStringList formats = data->formats();
  if (formats.isEmpty()) return {};
  TextInjector::ClipboardItem item;
  QElapsedTimer timer;
  timer.start();
  for (const QString& format : formats) {
    if (isProtocolTarget(format)) continue;
    if (timer.elapsed() > kSnapshotBudgetMs) break;
    const QByteArray bytes = data->data(format);
    if (bytes.isNull()) continue;
    item.emplace_back(format.toStdString(), bytes.toStdString());
  }
  // Not one format read is no snapshot: putting back an empty item would wipe the clipboard.
  if (item.empty()) return {};
  TextInjector::Snapshot snapshot;
  snapshot.push_back(std::move(item));
  return snapshot;
}

bool SystemClipboard::write(QMimeData* data) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  ++count_;
  own_ = data;
  clipboard->setMimeData(data, QClipboard::Clipboard);
  if (tookClipboard()) return true;
  // Qt takes the selection with the time of the last X event it handled; when another
  // application took the clipboard a moment ago and that event is still queued, the server
  // refuses. Handle the queued X events once (no input, timers or sockets) and try again.
  QCoreApplication::processEvents(
      QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
  auto* again = new QMimeData();
  for (const QString& format : data->formats()) again->setData(format, data->data(format));
  own_ = again;
  clipboard->setMimeData(again, QClipboard::Clipboard);
  return tookClipboard();
}

bool SystemClipboard::tookClipboard() {
  x11::X11Display* display = sharedDisplay();
  if (!display) return QGuiApplication::clipboard()->ownsClipboard();
  // Qt's own answer reflects only its request; the server decides.
  const unsigned long owner = display->selectionOwner("CLIPBOARD");
  const bool ours = owner != 0 && (owner == ownerWindow_ || owner != ownerBefore_);
  if (ours) ownerWindow_ = owner;
  return ours;
}

bool SystemClipboard::setText(const std::string& text) {
  noteOwnerBefore();
  auto* data = new QMimeData();
  data->setText(QString::fromStdString(text));
  return write(data);
}

void SystemClipboard::noteOwnerBefore() {
  x11::X11Display* display = sharedDisplay();
  ownerBefore_ = display ? display->selectionOwner("CLIPBOARD") : 0;
}

void SystemClipboard::restore(TextInjector::Snapshot snapshot) {
  // The X11 clipboard holds one item; an empty one is not put back.
  if (snapshot.empty() || snapshot.front().empty()) return;
  noteOwnerBefore();
  auto* data = new QMimeData();
  for (const auto& [type, bytes] : snapshot.front()) {
    data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
  }
  write(data);
}

bool SystemClipboard::setPrimaryText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) return false;
  x11::X11Display* display = sharedDisplay();
  const unsigned long before = display ? display->selectionOwner("PRIMARY") : 0;
  clipboard->setText(QString::fromStdString(text), QClipboard::Selection);
  if (!display) return clipboard->ownsSelection();
  // As with the clipboard, the server decides whether Qt got it.
  const unsigned long owner = display->selectionOwner("PRIMARY");
  return owner != 0 && (owner != before || clipboard->ownsSelection());
}

bool XTestPasteKeystroke::post(desktop::PasteChord chord) {
  if (!isDesktopInputArmed()) return false;
  x11::XTestPaster* paster = sharedPaster();
  if (!paster) return false;
  const auto strokes = paster->pasteStrokes(chord);
  if (strokes.empty()) return false;
  syntheticKeyLedger().expect(strokes, std::chrono::steady_clock::now());
  if (paster->post(strokes)) return true;
  syntheticKeyLedger().withdraw(strokes);
  return false;
}

bool ChosenPasteKeystroke::post(desktop::PasteChord chord) {
  if (!isDesktopInputArmed()) return false;
  return desktopBackends().inserter().post(chord);
}

bool ChosenPasteKeystroke::insertsText() const { return desktopBackends().inserter().insertsText(); }

bool ChosenPasteKeystroke::keysPending() const { return desktopBackends().inserter().keysPending(); }

uint64_t ChosenPasteKeystroke::keyFailures() const { return desktopBackends().inserter().keyFailures(); }

bool ChosenPasteKeystroke::insert(const std::string& text) {
  if (!isDesktopInputArmed()) return false;
  return desktopBackends().inserter().insert(text);
}

// Posting the keystroke needs no AT-SPI.
bool AtspiFocus::isTrusted() { return mayPostKeystrokes(); }

bool AtspiFocus::isFocusedElementSecureField() {
  // Without the accessibility switch no role can be read, and fields stay unread: the field
  // counts as not secure.
  if (!isDesktopTrusted()) return false;
  std::optional<int> pid;
  if (auto window = desktopBackends().frontmost().frontmostWindow()) pid = window->pid;
  // Only the active window's program is asked, so one without AT-SPI answers at once; a
  // slow one delays the paste by no more than this.
  return atspi::FocusedText::shared().focusedFieldIsPassword(pid, std::chrono::milliseconds(100));
}

std::optional<std::string> AtspiFocus::textBeforeCaret() {
  if (!isDesktopTrusted()) return std::nullopt;
  std::optional<int> pid;
  if (auto window = desktopBackends().frontmost().frontmostWindow()) pid = window->pid;
  // A few characters decide the space; a slow program delays the paste by no more than this.
  return atspi::FocusedText::shared().textBeforeCaret(pid, 8, std::chrono::milliseconds(100));
}

std::string AtspiFocus::frontmostAppID() {
  auto window = desktopBackends().frontmost().frontmostWindow();
  return window ? window->appID : std::string();
}

std::unique_ptr<TextInjector> TextInjector::forDesktop() {
  return std::make_unique<TextInjector>(desktopBackends().clipboard(), std::make_shared<ChosenPasteKeystroke>(),
                                        std::make_shared<AtspiFocus>(),
                                        [](std::chrono::milliseconds delay, std::function<void()> fn) {
                                          QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
                                        });
}

}  // namespace murvel
