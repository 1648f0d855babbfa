/*
 * Puts a QML snippet into a Qt Quick window and lets a test look at it and drive it. The
 * constructor makes the root and either adopts it as the window or parents it into a window of its
 * own; when that fails, errors_ is set and root_ stays null, which the lookups and grabs answer
 * with null, false or an empty value. Lookups walk the item tree by objectName from its topmost
 * item, and shown, click, type and text all go through find. Bindings, focus and grabs need a
 * running event loop, so settle and grab each spin a local one.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QSet>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include "app/ui/fonts.h"
#include "app/ui/ui_types.h"

namespace murvel::uitest {

void ensureGuiApplication() {
  // An application that already exists is kept as it is; the settings below then have no part in
  // it.
  if (QCoreApplication::instance()) return;
  // Views under test take the offscreen palette's light appearance; the session bus may
  // carry the desktop's own settings portal, or another test's fake one.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  // QApplication picks its platform plugin while it is constructed, so the variable must be set
  // before that. A value from the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  // QApplication refers to argc and argv for as long as it lives, hence the statics.
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  registerBundledFonts();
}

QmlScene::QmlScene(const QString& qml, const QVariantMap& initialProperties) {
  ensureGuiApplication();
  registerUiTypes(engine_);
  QQmlComponent component(&engine_);
  // A URL inside the views' folder, so the snippet sees them as types.
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/murvel/qml/TestScene.qml")));
  // Creating from a component with errors crashes in Qt 6.4 when properties are given.
  if (component.isError()) {
    errors_ = component.errorString();
    return;
  }
  QObject* object = component.createWithInitialProperties(initialProperties);
  if (!object) {
    errors_ = component.errorString();
    return;
  }
  // A window is no QQuickItem, so this cast has to come before the item cast. window_ then owns
  // the root object, and root_ is only its content item.
  if (auto* window = qobject_cast<QQuickWindow*>(object)) {
    window_.reset(window);
    rootIsWindow_ = true;
    root_ = window->contentItem();
    window->show();
    settle();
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
  // This sets the visual parent, not the QObject parent, so the window does not own the root and
  // the destructor deletes it.
  root_->setParentItem(window_->contentItem());
  // A root without a size takes its implicit one. The window is rounded up, so a width of 100.2
  // gives 101 pixels, and is never below 1 x 1.
  if (root_->width() <= 0) root_->setWidth(root_->implicitWidth());
  if (root_->height() <= 0) root_->setHeight(root_->implicitHeight());
  window_->resize(qMax(1, qCeil(root_->width())), qMax(1, qCeil(root_->height())));
  window_->show();
  settle();
}

QmlScene::~QmlScene() {
  // The root goes first, while its window still exists. A window's content item belongs to the
  // window and must not be deleted here. engine_ is declared before window_ and outlives both.
  if (!rootIsWindow_) delete root_;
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
  // The grab is asynchronous: the image is there only once ready has been emitted, and the timer
  // ends the wait after 3 s if that never happens.
  QSharedPointer<QQuickItemGrabResult> result = item->grabToImage();
  if (!result) return {};
  QEventLoop loop;
  QObject::connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
  return result->image();
}

QImage QmlScene::grabWindow() { return window_ ? window_->grabWindow() : QImage(); }

namespace {

// Lists a match before its own descendants and goes on searching below it, so nested items of the
// same name are all found.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == name) out << child;
    collect(child, name, out);
  }
}

bool isShown(const QQuickItem* item) {
  // The walk up is needed for opacity: an item keeps its own value of 1 inside a fully transparent
  // parent.
  for (; item; item = item->parentItem())
    if (!item->isVisible() || item->opacity() <= 0) return false;
  return true;
}

}  // namespace

// The window's whole item tree: popups, sheets and dialogs sit in its overlay, beside the
// root.
QQuickItem* topmost(QQuickItem* item) {
  while (item && item->parentItem()) item = item->parentItem();
  return item;
}

QList<QQuickItem*> QmlScene::findAll(const QString& objectName) const {
  QList<QQuickItem*> out;
  if (QQuickItem* top = topmost(root_)) {
    // collect looks only at descendants, so the topmost item is tested here.
    if (top->objectName() == objectName) out << top;
    collect(top, objectName, out);
  }
  return out;
}

QQuickItem* QmlScene::find(const QString& path) const {
  if (!root_) return nullptr;
  QList<QQuickItem*> scope{topmost(root_)};
  const QStringList parts = path.split(QLatin1Char('/'));
  // Each round replaces scope by the matches below it: for "list/row" the first round gathers
  // every "list", the second every "row" under one of them. Only the first part may match the
  // topmost item itself.
  for (int i = 0; i < parts.size(); ++i) {
    QList<QQuickItem*> next;
    for (QQuickItem* s : scope) {
      if (i == 0 && s->objectName() == parts[i]) next << s;
      collect(s, parts[i], next);
    }
    if (next.isEmpty()) return nullptr;
    scope = next;
  }
  for (QQuickItem* item : scope)
    if (isShown(item)) return item;
  // With no visible match the first hidden one is returned, so a non-null result does not mean
  // that the item is shown.
  return scope.first();
}

bool QmlScene::shown(const QString& path) const {
  QQuickItem* item = find(path);
  return item && isShown(item) && item->width() > 0 && item->height() > 0;
}

bool QmlScene::click(const QString& path) {
  QQuickItem* item = find(path);
  // shown also demands a width and height above 0, so the centre lies within the item.
  if (!item || !shown(path) || !window_) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle(50);
  return true;
}

bool QmlScene::type(const QString& path, const QString& text) {
  QQuickItem* item = find(path);
  if (!item || !window_) return false;
  window_->requestActivate();
  item->forceActiveFocus();
  // Window activation and focus arrive through events, so they get time before the check.
  settle(20);
  if (!item->hasActiveFocus()) return false;
  for (const QChar ch : text) {
    // The key code is 0: the character travels only as the event's text, one UTF-16 unit per press
    // and release.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(window_.get(), &press);
    QCoreApplication::sendEvent(window_.get(), &release);
  }
  settle(50);
  return true;
}

QString QmlScene::text(const QString& path) const {
  QQuickItem* item = find(path);
  return item ? item->property("text").toString() : QString();
}

// step must be positive. With step 4 a 10 x 10 image is sampled at 0, 4 and 8 each way, nine
// pixels in all; a null image gives 0.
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
