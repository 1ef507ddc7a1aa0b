// quenlo_stacking_helper: a window of another application for the stacking tests. It shows a window
// with a text field over the middle of the screen, takes the focus, and prints "ready <X window id>"
// once it is active. With --above it is a stays-on-top window. Reads commands from stdin, one a line:
//   raise   raises itself within its layer
//   quit    ends the program (so does closing stdin)
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool above = app.arguments().contains(QStringLiteral("--above"));

    QWidget window;
    window.setWindowTitle(above ? QStringLiteral("stacking helper above") : QStringLiteral("stacking helper"));
    window.setWindowFlag(Qt::WindowStaysOnTopHint, above);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 10, 280, 30);
    window.setGeometry(450, 300, 300, 300);
    window.show();
    window.activateWindow();
    field->setFocus();

    QTimer announce;
    QObject::connect(&announce, &QTimer::timeout, [&] {
        if (window.isActiveWindow()) {
            announce.stop();
            std::printf("ready %llu\n", static_cast<unsigned long long>(window.winId()));
            std::fflush(stdout);
        }
    });
    announce.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin) || QByteArray(line).trimmed() == "quit") {
            QApplication::quit();
        } else if (QByteArray(line).trimmed() == "raise") {
            window.raise();
        }
    });
    return app.exec();
}
