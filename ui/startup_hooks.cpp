#include "ui/startup_hooks.h"

TStartupHooks& StartupHooks() {
    static TStartupHooks hooks;
    return hooks;
}
