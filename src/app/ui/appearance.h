// Light or dark: the desktop's colour-scheme preference from the settings portal on
// D-Bus, else the lightness of the application palette's window colour. Also the
// desktop's animation preference (reduce motion).
#pragma once

#include <QColor>
#include <QObject>

#include <cstdint>
#include <optional>

class QDBusVariant;

namespace murvel {

// The portal's "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light. No
// preference (or no portal) falls back to the palette; any other value matches neither
// appearance and gets light, as does a palette without a valid window colour.
bool chooseDarkAppearance(std::optional<std::uint32_t> portalColorScheme, const QColor& paletteWindow);

class Appearance : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
  // The one instance that follows the desktop; created on first use, on the main thread.
  static Appearance* system();

  explicit Appearance(QObject* parent = nullptr);

  bool dark() const { return dark_; }
  bool reduceMotion() const { return reduceMotion_; }

  // Subscribes to the settings portal's changes and reads the current values (the
  // desktop's instance does this once when it is made).
  void watchPortal(int attemptsLeft = 10);

signals:
  void darkChanged();
  void reduceMotionChanged();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
  void readPortalValue(const QString& nameSpace, const QString& key);
  void applyPortalValue(const QString& nameSpace, const QString& key, const QVariant& value);
  void update();

  std::optional<std::uint32_t> portalColorScheme_;
  bool dark_ = false;
  bool reduceMotion_ = false;
};

}  // namespace murvel
