// The colour tokens for QML: `Theme.ink`, `Theme.field`, ... resolve for the appearance
// of the window the item sits in (the desktop's, unless that window overrides it), and
// follow changes without the view being rebuilt. `Theme.orange` and `Theme.onBlack.*`
// are the same in every appearance.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include "app/ui/colour_tokens.h"

class QQuickWindow;
class QWindow;

namespace murvel {

class Appearance;

// Content on the black HUD.
class OnBlackPalette : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor ink READ ink CONSTANT)
  Q_PROPERTY(QColor ink2 READ ink2 CONSTANT)
  Q_PROPERTY(QColor ink3 READ ink3 CONSTANT)
  Q_PROPERTY(QColor levelIdle READ levelIdle CONSTANT)
  Q_PROPERTY(QColor control READ control CONSTANT)
  Q_PROPERTY(QColor border READ border CONSTANT)

public:
  static OnBlackPalette* instance();

  QColor background() const { return fixedColours().onBlackBackground; }
  QColor ink() const { return fixedColours().onBlackInk; }
  QColor ink2() const { return fixedColours().onBlackInk2; }
  QColor ink3() const { return fixedColours().onBlackInk3; }
  QColor levelIdle() const { return fixedColours().onBlackLevelIdle; }
  QColor control() const { return fixedColours().onBlackControl; }
  QColor border() const { return fixedColours().onBlackBorder; }

private:
  using QObject::QObject;
};

class MurvelThemeAttached : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  // "light" or "dark" forces that appearance for this window (set on the window itself);
  // empty follows the desktop.
  Q_PROPERTY(QString appearanceOverride READ appearanceOverride WRITE setAppearanceOverride NOTIFY
                 appearanceOverrideChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed)
  Q_PROPERTY(QColor field READ field NOTIFY changed)
  Q_PROPERTY(QColor fieldHover READ fieldHover NOTIFY changed)
  Q_PROPERTY(QColor chipOnField READ chipOnField NOTIFY changed)
  Q_PROPERTY(QColor line READ line NOTIFY changed)
  Q_PROPERTY(QColor ink READ ink NOTIFY changed)
  Q_PROPERTY(QColor ink2 READ ink2 NOTIFY changed)
  Q_PROPERTY(QColor ink3 READ ink3 NOTIFY changed)
  Q_PROPERTY(QColor ink4 READ ink4 NOTIFY changed)
  Q_PROPERTY(QColor red READ red NOTIFY changed)
  Q_PROPERTY(QColor redFill READ redFill NOTIFY changed)
  Q_PROPERTY(QColor orange READ orange CONSTANT)
  Q_PROPERTY(murvel::OnBlackPalette* onBlack READ onBlack CONSTANT)

public:
  explicit MurvelThemeAttached(QObject* attachee);

  bool dark() const { return dark_; }
  QString appearanceOverride() const { return override_; }
  void setAppearanceOverride(const QString& value);
  bool reduceMotion() const;

  QColor surface() const { return token(ColourToken::surface); }
  QColor sidebar() const { return token(ColourToken::sidebar); }
  QColor field() const { return token(ColourToken::field); }
  QColor fieldHover() const { return token(ColourToken::fieldHover); }
  QColor chipOnField() const { return token(ColourToken::chipOnField); }
  QColor line() const { return token(ColourToken::line); }
  QColor ink() const { return token(ColourToken::ink); }
  QColor ink2() const { return token(ColourToken::ink2); }
  QColor ink3() const { return token(ColourToken::ink3); }
  QColor ink4() const { return token(ColourToken::ink4); }
  QColor red() const { return token(ColourToken::red); }
  QColor redFill() const { return token(ColourToken::redFill); }
  QColor orange() const { return fixedColours().orange; }
  OnBlackPalette* onBlack() const { return OnBlackPalette::instance(); }

  QColor token(ColourToken t) const { return resolve(t, dark_); }

signals:
  void changed();
  void appearanceOverrideChanged();
  void reduceMotionChanged();

private:
  void attachToWindow(QQuickWindow* window);
  void recompute();

  QPointer<MurvelThemeAttached> windowTheme_;
  QMetaObject::Connection windowConnection_;
  QString override_;
  bool dark_ = false;
};

// The QML type `Theme`, used only through its attached properties.
class MurvelTheme : public QObject {
  Q_OBJECT
  QML_ATTACHED(murvel::MurvelThemeAttached)

public:
  static MurvelThemeAttached* qmlAttachedProperties(QObject* object);

  // Registers the bundled font files for this process (see fonts.h); once, before the
  // application state and any view are made.
  static void registerBundledFonts();

  // The same as `Theme.appearanceOverride` on the window, for C++ (the screenshot mode).
  static void setWindowAppearance(QWindow* window, const QString& appearanceOverride);
  // The theme a window's content resolves against.
  static MurvelThemeAttached* forObject(QObject* object);
};

}  // namespace murvel
