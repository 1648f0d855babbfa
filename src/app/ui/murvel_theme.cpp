/*
 * Decides for each object that uses the theme whether it is light or dark. An object's own
 * override comes first, then the override on its window's theme, then the desktop's appearance.
 * recompute() makes this choice and runs whenever one of the three may have changed, and
 * attachToWindow() keeps the link to the right window as items move.
 */
#include "app/ui/murvel_theme.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/ui/appearance.h"
#include "app/ui/fonts.h"

namespace murvel {

OnBlackPalette* OnBlackPalette::instance() {
  // Made at the first call with the application as parent, so the application object has to exist
  // by then to own it.
  static OnBlackPalette* palette = new OnBlackPalette(QCoreApplication::instance());
  return palette;
}

MurvelThemeAttached::MurvelThemeAttached(QObject* attachee) : QObject(attachee) {
  Appearance* system = Appearance::system();
  connect(system, &Appearance::darkChanged, this, &MurvelThemeAttached::recompute);
  connect(system, &Appearance::reduceMotionChanged, this, &MurvelThemeAttached::reduceMotionChanged);

  // A window resolves for itself; anything else through the window it is shown in. An
  // object that is no item (a QtObject, a Popup) goes by its nearest item or window.
  QObject* anchor = attachee;
  while (anchor && !qobject_cast<QQuickItem*>(anchor) && !anchor->isWindowType()) anchor = anchor->parent();
  if (auto* item = qobject_cast<QQuickItem*>(anchor)) {
    connect(item, &QQuickItem::windowChanged, this, &MurvelThemeAttached::attachToWindow);
    // windowChanged tells only of later moves, so the present window, which may be null, is taken
    // here.
    attachToWindow(item->window());
  } else if (anchor && anchor != attachee) {
    attachToWindow(qobject_cast<QQuickWindow*>(anchor));
  }
  recompute();
}

void MurvelThemeAttached::attachToWindow(QQuickWindow* window) {
  // An item that moved would otherwise keep reacting to its former window.
  disconnect(windowConnection_);
  windowTheme_ = window ? MurvelTheme::forObject(window) : nullptr;
  // A theme that turns out to be its window's own must not listen to itself.
  if (windowTheme_ == this) windowTheme_ = nullptr;
  if (windowTheme_)
    windowConnection_ = connect(windowTheme_, &MurvelThemeAttached::appearanceOverrideChanged, this,
                                &MurvelThemeAttached::recompute);
  recompute();
}

void MurvelThemeAttached::setAppearanceOverride(const QString& value) {
  if (value == override_) return;
  // Stored before the signal, because the themes inside this window read it back while the signal
  // is delivered.
  override_ = value;
  emit appearanceOverrideChanged();
  recompute();
}

bool MurvelThemeAttached::reduceMotion() const { return Appearance::system()->reduceMotion(); }

void MurvelThemeAttached::recompute() {
  QString forced = override_;
  // Only an empty override asks the window: an item set to "light" in a "dark" window stays light.
  if (forced.isEmpty() && windowTheme_) forced = windowTheme_->appearanceOverride();
  const bool dark = forced == QLatin1String("dark")    ? true
                    : forced == QLatin1String("light") ? false
                                                       : Appearance::system()->dark();
  // The colours depend on this flag alone, so changed is emitted only when it flips.
  if (dark == dark_) return;
  dark_ = dark;
  emit changed();
}

MurvelThemeAttached* MurvelTheme::qmlAttachedProperties(QObject* object) {
  return new MurvelThemeAttached(object);
}

MurvelThemeAttached* MurvelTheme::forObject(QObject* object) {
  // The true asks Qt to create the attached theme if the object has none yet.
  return qobject_cast<MurvelThemeAttached*>(qmlAttachedPropertiesObject<MurvelTheme>(object, true));
}

void MurvelTheme::registerBundledFonts() { murvel::registerBundledFonts(); }

void MurvelTheme::setWindowAppearance(QWindow* window, const QString& appearanceOverride) {
  if (MurvelThemeAttached* theme = forObject(window)) theme->setAppearanceOverride(appearanceOverride);
}

}  // namespace murvel
