// Offscreen rendering of QML for the design-system tests.
#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

namespace murvel::uitest {

// The process's application object, offscreen with the software renderer unless the
// environment says otherwise (created on first use, shared by every test).
void ensureGuiApplication();

// A QML snippet that may use the views in qrc:/murvel/qml/, shown in an offscreen window.
class QmlScene {
public:
  explicit QmlScene(const QString& qml);
  ~QmlScene();

  QQuickItem* root() const { return root_; }
  QQuickWindow* window() const { return window_.get(); }
  QQmlEngine& engine() { return engine_; }
  QString errors() const { return errors_; }

  // Lets bindings, animations and the renderer settle.
  void settle(int ms = 250);
  // The item with its transparency, at its own size.
  QImage grab(QQuickItem* item = nullptr);

private:
  // First member: the application must exist before the engine.
  struct AppFirst {
    AppFirst() { ensureGuiApplication(); }
  } appFirst_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
  QString errors_;
};

// Counts the emissions of one signal.
class SignalCounter {
public:
  template <typename Object, typename Signal>
  SignalCounter(Object* sender, Signal signal) {
    QObject::connect(sender, signal, &context_, [this] { ++count_; });
  }
  int count() const { return count_; }

private:
  QObject context_;
  int count_ = 0;
};

// How many distinct colours, sampled on a grid.
int distinctColours(const QImage& image, int step = 1);
// Writes the image under build/ui-shots/ for a look by eye; returns its path.
QString keepShot(const QImage& image, const QString& name);

}  // namespace murvel::uitest
