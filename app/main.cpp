#include "app/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quenlo/quenlo.png")));
    QApplication::setDesktopFileName(QStringLiteral("quenlo"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption noCheck(QStringLiteral("no-check"),
                                     QStringLiteral("Type without reading each field back to check it."));
    parser.addOption(noCheck);
    parser.process(app);
    // The setting is only read: [typing] checkFields=false in ~/.config/quenlo/quenlo.conf.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quenlo"),
                             QStringLiteral("quenlo"));
    const bool check = settings.value(QStringLiteral("typing/checkFields"), true).toBool() && !parser.isSet(noCheck);
    quenlo::frmQuenlo window;
    window.SetFieldChecking(check);
    // Closing the window ends the program at once, also in the middle of a wait: exit() leaves every
    // running event loop, so the waits return and nothing more runs.
    QObject::connect(&window, &quenlo::frmQuenlo::closing, &app, [] { QCoreApplication::exit(0); });
    window.show();
    return app.exec();
}
