// A small window for the desktop system tests: a text field and a password field.
// It prints "READY" once shown and "TEXT:<value>" whenever the text field changes, and
// takes commands on standard input, one a line:
//   focus text | focus password | set <value> | select-all | activate
// It also prints "FOCUS:1" when its window gains the keyboard focus and "FOCUS:0" when
// it loses it.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString title = "Murvel Testfenster";
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith("--title=")) title = arg.mid(8);
  }
  QWidget window;
  window.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  field->setAccessibleName("Textfeld");
  auto* password = new QLineEdit(&window);
  password->setEchoMode(QLineEdit::Password);
  password->setAccessibleName("Passwort");
  password->setText("geheim123");
  layout->addWidget(field);
  layout->addWidget(password);
  QObject::connect(field, &QLineEdit::textChanged, [](const QString& t) {
    std::printf("TEXT:%s\n", t.toUtf8().constData());
    std::fflush(stdout);
  });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer) - 1);
    if (n <= 0) {
      input.setEnabled(false);
      app.quit();
      return;
    }
    for (const QString& line : QString::fromUtf8(buffer, static_cast<int>(n)).split('\n')) {
      if (line == "focus text") field->setFocus();
      if (line == "focus password") password->setFocus();
      if (line.startsWith("set ")) field->setText(line.mid(4));
      if (line == "select-all") field->selectAll();
      if (line == "activate") window.activateWindow();
    }
    std::printf("OK\n");
    std::fflush(stdout);
  });

  window.resize(420, 120);
  window.show();
  window.activateWindow();
  field->setFocus();
  QObject::connect(&app, &QGuiApplication::focusWindowChanged, [&window](QWindow* focused) {
    std::printf("FOCUS:%d\n", focused && focused == window.windowHandle() ? 1 : 0);
    std::fflush(stdout);
  });
  QTimer::singleShot(300, [] {
    std::printf("READY\n");
    std::fflush(stdout);
  });
  return app.exec();
}
