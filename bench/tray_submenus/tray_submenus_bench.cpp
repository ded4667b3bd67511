// Times the opening of the tray menu's www submenu and of its Explore
// (project-folder) submenu in a throwaway tree with 1,000 project folders,
// against the same with 10.

#include "core/settings.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/tray_menu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Runs = 15;
constexpr double GoalMs = 50;

// Sorts its own copy, so the caller's list keeps its order. With 15 values the result is index 7,
// the middle one; an even count gives the upper of the two middle values. The list must hold at
// least one value.
double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QMenu* SubmenuOf(QMenu* menu, const QString& name) {
    for (QAction* item : menu->actions())
        if (item->objectName() == name || item->text() == name) return item->menu();
    return nullptr;
}

// The median time (ms) of one opening of each submenu.
struct TFigures {
    double Www = 0;
    double Explore = 0;
    qsizetype Items = 0;
};

// Emitting the signal by hand runs the directly connected slots before the next line, so the
// figure covers the filling of the menu and no painting.
double TimeOpen(QMenu* menu) {
    QElapsedTimer timer;
    timer.start();
    emit menu->aboutToShow();
    return timer.nsecsElapsed() / 1e6;
}

TFigures Run(int count) {
    TTestTree tree;
    TRecordingUiHost host;
    // The tree is laid out before the services and the form exist, so whatever they read at start
    // already finds every folder. The form sits in an inner scope because it has to be gone before
    // DestroyServices runs.
    QDir().mkpath(tree.Path("bin/php/php-8.2"));
    for (int i = 0; i < count; ++i)
        QDir().mkpath(tree.Path(QStringLiteral("www/project-%1").arg(i, 4, 10, QChar('0'))));
    CreateServices();
    BuildServiceList();
    TFigures out;
    {
        TMainForm form;
        form.UpdateTrayMenu();
        QMenu* www = SubmenuOf(form.PopupMenuTray, QStringLiteral("MnuWWW"));
        QList<double> wwwTimes, exploreTimes;
        for (int i = 0; i < Runs; ++i) {
            wwwTimes << TimeOpen(www);
            // The submenu is looked up again in each round, after www has opened, so the pointer
            // holds even if opening replaces the items. The lookup is an argument, done before the
            // timer starts.
            exploreTimes << TimeOpen(SubmenuOf(www, QStringLiteral("Explore")));
        }
        out.Www = Median(wwwTimes);
        out.Explore = Median(exploreTimes);
        out.Items = www->actions().size();
    }
    DestroyServices();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and so runs with 1 folder.
    const int many = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const TFigures small = Run(10);
    const TFigures large = Run(many);
    std::printf("%5d folders  www %7.2f ms  Explore %7.2f ms  (%lld items)\n", 10, small.Www, small.Explore,
                qlonglong(small.Items));
    std::printf("%5d folders  www %7.2f ms  Explore %7.2f ms  (%lld items)\n", many, large.Www, large.Explore,
                qlonglong(large.Items));
    // The floor of 0.001 ms keeps the division from meeting a zero; 12 ms against 4 ms prints
    // x3.0.
    std::printf("growth        www x%.1f  Explore x%.1f\n", large.Www / std::max(small.Www, 1e-3),
                large.Explore / std::max(small.Explore, 1e-3));
    const bool met = large.Www < GoalMs && large.Explore < GoalMs;
    std::printf("goal: under %.0f ms per open with %d folders: %s\n", GoalMs, many, met ? "met" : "not met");
    return 0;
}
