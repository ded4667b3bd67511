#pragma once

class TWebServer;

// The tray's reload items: the reload with its balloons.
void MnuReloadApacheClick();
void MnuReloadNginxClick();
// The reload of that web server, with or without its balloons.
void ReloadWebServer(TWebServer& server, bool showMessage);

// Wires the reload items, the pool monitor's timer and the reloads other
// modules ask for. Start-up calls it after the project layer's hooks.
void InstallReloadHooks();
