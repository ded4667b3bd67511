#include "core/delay.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/strings.h"
#include "platform/session_signals.h"
#include "platform/single_instance.h"
#include "ui/command_line.h"
#include "ui/exception_handler.h"
#include "ui/main_form.h"
#include "ui/qt_ui_host.h"
#include "ui/startup_hooks.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

#include <cstdio>
#include <exception>

namespace {

// Qt lets no exception cross its event loop: every one that a handler
// throws ends here.
class TTandrilApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            HandleApplicationException(QString::fromUtf8(e.what()));
        } catch (...) {
            HandleApplicationException(QStringLiteral("unknown exception"));
        }
        return false;
    }
};

// Another copy runs on this folder: say so and go, having written nothing.
int GiveWay(QApplication& app) {
    try {
        LoadLanguage();
    } catch (...) {
    }
    const QString text = Translate(253, QStringLiteral("Tandril is already running!"));
    std::fprintf(stderr, "%s\n", qPrintable(ToDisplayText(text)));
    // Qt shows no balloon for a hidden icon.
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TQtUiHost host;
        host.SetTrayIcon(&tray);
        host.ShowBalloon(text, 2, 3000);
    }
    Delay(3000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A command from a console or a script needs no display.
    if (argc > 1 && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTandrilApplication app(argc, argv);
    // Closing a box while the window is hidden must not end the program.
    app.setQuitOnLastWindowClosed(false);
    const QStringList params = app.arguments().mid(1);

    // Before anything is written or started; a run with parameters is a
    // command for the copy that may already run and takes no lock.
    TSingleInstanceLock lock;
    if (params.isEmpty()) {
        switch (lock.Acquire(GetAppDir())) {
        case TSingleInstanceLock::TResult::Held:
            return GiveWay(app);
        case TSingleInstanceLock::TResult::Failed:
            WriteLog(QStringLiteral("Could not open the single-instance lock ") + lock.Path() +
                     QStringLiteral(": ") + lock.ErrorString());
            break;
        case TSingleInstanceLock::TResult::Acquired:
            break;
        }
    }

    InstallStartupHooks();
    TQtUiHost host;
    SetUiHost(&host);
    host.SetTerminal(!params.isEmpty(), QGuiApplication::platformName() == QLatin1String("offscreen"));
    TSessionSignals sessionSignals;
    TMainForm form(params);
    host.SetTrayIcon(form.TrayIcon);
    QObject::connect(&form, &TMainForm::Closed, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&sessionSignals, &TSessionSignals::SessionEnding, &form, [&form](int) {
        form.QueryEndSession();
        form.StopServersAtSessionEnd();
        QCoreApplication::exit(0);
    });

    try {
        form.FormCreate();
    } catch (const std::exception& e) {
        HandleApplicationException(QString::fromUtf8(e.what()));
    } catch (...) {
        HandleApplicationException(QStringLiteral("unknown exception"));
    }

    if (!params.isEmpty()) {
        form.FormShow();
        return CommandLineExitCode();
    }
    form.ShowAtStart();
    const int code = app.exec();
    SetUiHost(nullptr);
    return code;
}
