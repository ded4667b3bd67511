/*
 * Starts and stops the servers for the window's buttons, the tray items, a pending restart, Exit
 * and the end of the session. Two flags keep the bulk routines from overlapping. Start All walks
 * the start order and passes over servers that already run; Stop All walks the stop order, waits
 * for MySQL if needed and arms the forced-close timer. That timer cleans up server processes and
 * then runs Start All if a restart is pending, so a restart is a stop, a timer tick and a start.
 */
#include "ui/start_all.h"

#include "core/language.h"
#include "core/log.h"
#include "core/session.h"
#include "services/mailpit.h"
#include "services/service_table.h"
#include "services/start_all_order.h"
#include "services/start_routines.h"
#include "services/stop_routines.h"
#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <exception>

bool StartingAll = false;
bool StoppingAll = false;

namespace {

// A failed step is logged and the routine goes on with the next one.
template <class F> void Guarded(const QString& what, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        WriteLog(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteLog(what + QStringLiteral(": unknown exception"));
    }
}

// Runs at the end of the scope however it is left.
template <class F> struct TFinally {
    F Action;
    // A destructor is noexcept by default, so an exception leaving Action would end the program;
    // steps that may throw go through Guarded inside it.
    ~TFinally() { Action(); }
};
// Lets the compiler deduce the lambda's type, which C++17 does not do for an aggregate by itself.
template <class F> TFinally(F) -> TFinally<F>;

} // namespace

void RequestRestartAll() {
    // With nothing running the request is dropped and no restart stays pending.
    if (!MainForm || !AnyServiceRunning()) return;
    // Set before the stop begins, because the forced-close timer reads it once Stop All is
    // through.
    MainForm->RestartPending = true;
    MainForm->TimerMustRestart.start();
}

void TMainForm::ConnectStartAll() {
    connect(BtnStartAll, &QPushButton::clicked, this, [this] { btnStartAllClick(); });
    connect(BtnStopAll, &QPushButton::clicked, this, [this] { BtnStopAllClick(); });
    connect(MnuStartAll, &QAction::triggered, this, [this] { MnuStartAllClick(); });
    connect(MnuExit, &QAction::triggered, this, [this] { MnuExitClick(); });
    connect(&TimerMustRestart, &QTimer::timeout, this, [this] { TimerMustRestartTimer(); });
    const struct {
        const char* Item;
        void (TMainForm::*Handler)();
    } toggles[] = {
        {"MnuStartApache", &TMainForm::MnuStartApacheClick},
        {"MnuStartNginx", &TMainForm::MnuStartNginxClick},
        {"MnuStartMySQL", &TMainForm::MnuStartMySQLClick},
        {"MnuStartMemcached", &TMainForm::MnuStartMemcachedClick},
        {"MnuStartRedis", &TMainForm::MnuStartRedisClick},
        {"MnuStartMongoDB", &TMainForm::MnuStartMongoDBClick},
        {"mnuStartPostgreSQL", &TMainForm::mnuStartPostgreSQLClick},
        {"MnuStartPHPServer", &TMainForm::MnuStartPHPServerClick},
        {"MnuStartMailpit", &TMainForm::MnuStartMailpitClick},
    };
    // The handler is copied into the lambda, since the table ends with this function.
    for (const auto& toggle : toggles)
        connect(TrayMenuItem(QString::fromLatin1(toggle.Item)), &QAction::triggered, this,
                [this, handler = toggle.Handler] { (this->*handler)(); });
    SetMnuStartAllImage(MnuStartAllImage);
}

// The index is also the state of the item: MnuStartAllClick takes 1 as start and any other value
// as stop. Changing the icon without the field would make a click do the opposite of what is
// shown.
void TMainForm::SetMnuStartAllImage(int index) {
    MnuStartAllImage = index;
    MnuStartAll->setIcon(ImageListMenuTray().Icon(index));
}

void TMainForm::SetStopButtonCaption(const QString& text) {
    BtnStopAll->setText(text);
}

void TMainForm::btnStartAllClick() {
    // The running Start All keeps its flag.
    if (StartingAll) return;
    StartingAll = true;
    TFinally clear{[] { StartingAll = false; }};
    try {
        if (StoppingAll || !BtnStopAll->isEnabled()) return;
        BtnStopAll->setEnabled(false);
        StartupHooks().HideMySQLOutputMemo();
        BtnStopAll->setEnabled(true);
        BtnStopAll->show();
        BtnStopAll->setText(Translate(105, QStringLiteral("Stop")));
        // From here on the tray item reads as the Stop button does, and picture 0 makes its next
        // click a stop.
        MnuStartAll->setText(BtnStopAll->text());
        SetMnuStartAllImage(0);
        SetTrayIconImage(0);
        btnWeb->setEnabled(true);
        BtnDatabase->setEnabled(true);
        LabelQuote->hide();
        PanelSlogan->hide();
        for (const TStartAllStep& step : StartAllOrder()) {
            // A step whose service is null or not usable is passed over, and the rest still start.
            TService* service = step.Service();
            // A server its toggle started stays as it is.
            if (service && service->IsUsable() && !IsRunningAlive(*service)) step.Start();
        }
        // Placed outside the loop, so the upstream is started also when Nginx was already running
        // and its own step was skipped.
        if (Nginx && Nginx->IsUsable()) StartNginxPHPUpstream();
        StartupHooks().UpdateButtonHints();
    } catch (const std::exception& e) {
        // Start All ends here; the servers already started keep running.
        WriteLog(QStringLiteral("Start All: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteLog(QStringLiteral("Start All: unknown exception"));
    }
}

void TMainForm::BtnStopAllClick() {
    // The event handling further down can deliver another click on a stop item; this test turns it
    // away.
    if (StartingAll || StoppingAll) return;
    StoppingAll = true;
    // However a step fails, the window comes back idle and the clean-up runs.
    TFinally finish{[this] {
        BtnStopAll->hide();
        BtnStopAll->setEnabled(true);
        ImageTandrilSymbol->setEnabled(BtnStopAll->isEnabled());
        MnuStartAll->setText(BtnStartAll->text());
        SetMnuStartAllImage(1);
        SetTrayIconImage(20);
        btnWeb->setEnabled(true);
        BtnDatabase->setEnabled(true);
        PanelSlogan->show();
        Guarded(QStringLiteral("Stop All: CheckRelocation"), [] { StartupHooks().CheckRelocation(); });
        Guarded(QStringLiteral("Stop All: ConsumeNewProjectMarkers"),
                [] { StartupHooks().ConsumeNewProjectMarkers(); });
        // Armed on every way out of the stop, because the process clean-up and a pending restart
        // both run from this timer.
        TimerForceClose.start();
        StoppingAll = false;
    }};
    Guarded(QStringLiteral("Stop All"), [this] {
        StartupHooks().HideMySQLOutputMemo();
        BtnStopAll->setEnabled(false);
        SetStopButtonCaption(Translate(106, QStringLiteral("Stopping...")));
        LabelRuntimeInfo->clear();
        StartupHooks().UpdateTrayMenu();
        // Lets the window paint the new caption before the stop calls hold up the event loop.
        QCoreApplication::processEvents();
    });
    for (const TStopAllStep& step : StopAllOrder()) {
        TService* service = step.Service();
        if (!service || !service->Running) continue;
        Guarded(QStringLiteral("Stop All: ") + service->Name, [&] {
            if (step.Shown == TNameShown::Before) SetStopButtonCaption(service->Name);
            step.Stop();
            if (step.Shown == TNameShown::After) SetStopButtonCaption(service->Name);
        });
    }
    // MySQL may still be marked as running after its stop step; its process is then waited for
    // before the clean-up in finish.
    if (MySQL && MySQL->Running)
        Guarded(QStringLiteral("Stop All: ") + MySQL->Name, [] {
            MainForm->SetStopButtonCaption(MySQL->Name);
            WaitProcessExit(MySQL->PID);
        });
}

void TMainForm::MnuStartAllClick() {
    if (MnuStartAllImage == 1)
        btnStartAllClick();
    else
        BtnStopAllClick();
}

void TMainForm::TimerForceCloseTimer() {
    // Stopped first, so each arming gives one run even if the timer is a repeating one.
    TimerForceClose.stop();
    CleanUpServerProcesses();
    if (RestartPending) {
        // Cleared before the start, or the next plain Stop All would bring the servers up again.
        RestartPending = false;
        btnStartAllClick();
    }
}

void TMainForm::TimerMustRestartTimer() {
    TimerMustRestart.stop();
    StartupHooks().UpdateButtonHints();
    // The pending restart runs from the forced-close timer.
    BtnStopAllClick();
}

void TMainForm::MnuExitClick() {
    // Mailpit alone is not worth a Stop All.
    if (AnyServiceRunning()) {
        const QString text = Translate(157, QStringLiteral("Stopping running services..."));
        setWindowTitle(text);
        MnuExit->setText(text);
        // Paints the new title now, as the stop that follows keeps the event loop busy.
        QCoreApplication::processEvents();
        BtnStopAllClick();
    }
    // The window's close ends the program with exit code 0; the forced-close
    // timer it arms does not get to run.
    ExitRequested = true;
    close();
}

void TMainForm::StopServersAtSessionEnd() {
    // The servers run in sessions of their own, so they would outlive the
    // user's session; stop them as Exit does, then end what is left. The
    // stop commands must run although the session ends.
    const TStopsWhileEnding stops;
    // Unlike at Exit, a running Mailpit is reason enough here.
    if (AnyServiceRunning() || (Mailpit && Mailpit->Running)) BtnStopAllClick();
    // Called directly, because the forced-close timer needs the event loop and may not get to
    // fire.
    KillLeftoverServerProcesses();
}

// The toggle goes by the Running flag and not by a check mark, so it acts the same for a click in
// the menu and one on the row's status picture.
void TMainForm::MnuStartApacheClick() {
    if (!Apache) return;
    if (Apache->Running)
        Apache->Stop();
    else
        StartApache();
    btnWeb->setEnabled(true);
}

void TMainForm::MnuStartNginxClick() {
    if (!Nginx) return;
    if (Nginx->Running) {
        StopNginx();
        btnWeb->setEnabled(true);
        return;
    }
    StartNginx();
    // Starting an active QTimer again would restart its interval and put off the next check.
    if (!TimerMonitorNginxPHPUpstream.isActive()) TimerMonitorNginxPHPUpstream.start();
    StartNginxPHPUpstream();
    btnWeb->setEnabled(true);
}

void TMainForm::MnuStartMySQLClick() {
    if (!MySQL) return;
    if (MySQL->Running) {
        StopMySQL(MySQL->PID);
        return;
    }
    StartMySQL();
    // Only the start path gets here; a stop leaves the database button as it was.
    BtnDatabase->setEnabled(true);
}

void TMainForm::MnuStartMemcachedClick() {
    if (!Memcached) return;
    if (Memcached->Running)
        Memcached->Stop();
    else
        StartMemcached();
}

void TMainForm::MnuStartRedisClick() {
    if (!Redis) return;
    if (Redis->Running)
        Redis->Stop();
    else
        StartRedis();
}

// Nginx, MySQL, MongoDB and PostgreSQL are stopped through routines of their own, while the other
// toggles call the service's Stop.
void TMainForm::MnuStartMongoDBClick() {
    if (!MongoDB) return;
    if (MongoDB->Running)
        StopMongoDB();
    else
        StartMongoDB();
}

void TMainForm::mnuStartPostgreSQLClick() {
    if (!PostgreSQL) return;
    if (PostgreSQL->Running)
        StopPostgreSQL();
    else
        StartPostgreSQL();
}

void TMainForm::MnuStartPHPServerClick() {
    if (!PHP) return;
    if (PHP->Running)
        PHP->Stop();
    else
        StartPHPServer();
}

void TMainForm::MnuStartMailpitClick() {
    // Without this service the pointer is null and the click does nothing, as in the toggles
    // above.
    if (!Mailpit) return;
    if (Mailpit->Running)
        Mailpit->Stop();
    else
        StartMailpit();
}
