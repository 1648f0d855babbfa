// Offscreen rendering of QML for the design-system tests.
#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace murvel::uitest {

// The process's application object, offscreen with the software renderer unless the
// environment says otherwise (created on first use, shared by every test).
void ensureGuiApplication();

// A QML snippet that may use the views in qrc:/murvel/qml/ and, with
// "import Murvel.Views", the windows and pages, shown in an offscreen window. The
// properties are set as the root is made (required properties need them). A root that is
// itself a window (the studio window) is shown as it is.
class QmlScene {
public:
  explicit QmlScene(const QString& qml, const QVariantMap& initialProperties = {});
  ~QmlScene();

  QQuickItem* root() const { return root_; }
  QQuickWindow* window() const { return window_.get(); }
  QQmlEngine& engine() { return engine_; }
  QString errors() const { return errors_; }

  // Lets bindings, animations and the renderer settle.
  void settle(int ms = 250);
  // The item with its transparency, at its own size.
  QImage grab(QQuickItem* item = nullptr);
  // The whole window as the screen would show it.
  QImage grabWindow();

  // ---- Driving the view by object names. A name may be a path "outer/inner" (each part
  // the objectName of a descendant of the one before); the first visible match counts.
  QQuickItem* find(const QString& path) const;
  // Every item with that object name, visible or not, in tree order.
  QList<QQuickItem*> findAll(const QString& objectName) const;
  // Visible on screen: the item and all its ancestors are visible (a Loader that holds
  // nothing counts as absent).
  bool shown(const QString& path) const;
  // A left click in the middle of the item, then a settle. False when it is not shown.
  bool click(const QString& path);
  // Gives the item the keyboard focus and types the text into it.
  bool type(const QString& path, const QString& text);
  // The item's "text" property (a Text, a field, a QVMonoLine).
  QString text(const QString& path) const;

private:
  // First member: the application must exist before the engine.
  struct AppFirst {
    AppFirst() { ensureGuiApplication(); }
  } appFirst_;
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
  bool rootIsWindow_ = false;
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
