#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QPushButton;
class QWidget;

// The head of the window caption: product, year, version and build.
QString ProductCaption();

// What the layout reaches beyond the window. Tests put recorders in; the
// openers' module may replace the defaults.
struct TLayoutHooks {
    // The machine's LAN address (the caption shows it).
    std::function<QString()> GetLanIp;
    // Opens a folder in the file manager, or a web page in the browser.
    std::function<void(const QString& folder)> OpenFolder;
    std::function<void(const QUrl& url)> OpenUrl;
    // A user command of the "ui" settings section may rename a button and
    // give it its own hint; runs after the button's own hint is set.
    std::function<void(QPushButton* button)> ApplyUICommandToButton;
};
TLayoutHooks& LayoutHooks();

// "php-8.3.14-Win32-vs16-x64" gives "php-8.3.14": the text from "php-" on,
// through the second dot after it and the digits that follow that dot.
// "" when the name holds no "php-".
QString ExtractPHPVersion(const QString& folderName);

// The folder the Root button opens: the document root when the PHP folder
// exists, else usr/proj, else usr/workspace, else the document root.
QString GetRootButtonFolder();

// The monitor that holds a window, in device pixels.
struct TMonitorMetrics {
    int Width = 0;
    int Height = 0;
    int PixelsPerInch = 0;
    int MonitorNum = 0;
};
// All zero without a window or without a screen.
TMonitorMetrics GetFormMonitorMetrics(const QWidget* form);
// At least 3840 x 2160 device pixels.
bool IsMonitor4K(const TMonitorMetrics& metrics);
// More than 120 device pixels per inch.
bool IsHighDPI(const TMonitorMetrics& metrics);
bool IsMonitor4K(const QWidget* form);
int GetMonitorPPI(const QWidget* form);
bool IsHighDPI(const QWidget* form);
// The service rows then place their status images by the tall rule.
bool UsesTallPlacement(const TMonitorMetrics& metrics);

// Fills the start-up hooks of the layout, caption, hints and strip with the
// main window's methods.
void InstallLayoutHooks();
