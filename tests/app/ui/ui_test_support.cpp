#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QSet>
#include <QTimer>

#include "app/ui/fonts.h"
#include "app/ui/ui_types.h"

namespace murvel::uitest {

void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  // Views under test take the offscreen palette's light appearance; the session bus may
  // carry the desktop's own settings portal, or another test's fake one.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  registerBundledFonts();
}

QmlScene::QmlScene(const QString& qml) {
  ensureGuiApplication();
  registerUiTypes(engine_);
  QQmlComponent component(&engine_);
  // A URL inside the views' folder, so the snippet sees them as types.
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/murvel/qml/TestScene.qml")));
  QObject* object = component.create();
  if (!object) {
    errors_ = component.errorString();
    return;
  }
  root_ = qobject_cast<QQuickItem*>(object);
  if (!root_) {
    errors_ = QStringLiteral("the snippet's root is not an item");
    delete object;
    return;
  }
  window_ = std::make_unique<QQuickWindow>();
  window_->setColor(Qt::transparent);
  root_->setParentItem(window_->contentItem());
  if (root_->width() <= 0) root_->setWidth(root_->implicitWidth());
  if (root_->height() <= 0) root_->setHeight(root_->implicitHeight());
  window_->resize(qMax(1, qCeil(root_->width())), qMax(1, qCeil(root_->height())));
  window_->show();
  settle();
}

QmlScene::~QmlScene() {
  delete root_;
  window_.reset();
}

void QmlScene::settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QImage QmlScene::grab(QQuickItem* item) {
  if (!item) item = root_;
  if (!item) return {};
  QSharedPointer<QQuickItemGrabResult> result = item->grabToImage();
  if (!result) return {};
  QEventLoop loop;
  QObject::connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
  return result->image();
}

int distinctColours(const QImage& image, int step) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += step)
    for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

QString keepShot(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(MURVEL_BINARY_DIR "/ui-shots");
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  image.save(path);
  return path;
}

}  // namespace murvel::uitest
