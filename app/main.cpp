#include "app/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quenlo/quenlo.png")));
    QApplication::setDesktopFileName(QStringLiteral("quenlo"));
    quenlo::frmQuenlo window;
    // Closing the window ends the program at once, also in the middle of a wait: exit() leaves every
    // running event loop, so the waits return and nothing more runs.
    QObject::connect(&window, &quenlo::frmQuenlo::closing, &app, [] { QCoreApplication::exit(0); });
    window.show();
    return app.exec();
}
