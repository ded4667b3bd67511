#include "ui/start_all.h"

#include "services/start_routines.h"
#include "ui/main_form.h"

void RequestRestartAll() {
    if (!MainForm || !AnyServiceRunning()) return;
    MainForm->RestartPending = true;
    MainForm->TimerMustRestart.start();
}
