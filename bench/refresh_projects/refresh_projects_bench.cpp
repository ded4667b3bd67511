// Times the automatic virtual-host refresh over many project folders in a
// throwaway tree, against plain atomic writes of as many files plus one
// openssl certificate of as many names.

#include "core/settings.h"
#include "projects/auto_virtual_hosts.h"
#include "projects/virtual_hosts.h"
#include "services/service.h"
#include "services/service_table.h"
#include "tests/projects/fixtures/trust_fixtures.h"
#include "tests/support/test_tree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

// Dividing nanoseconds keeps the fraction of a millisecond: 1,250,000 ns gives 1.25, where
// elapsed() would round down to 1.
double Ms(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

// The refresh may go on after the call that starts it, so its events are handled here until it
// reports itself done. There is no time limit: the loop ends only when AutoVirtualHostsBusy turns
// false.
void WaitIdle() {
    while (AutoVirtualHostsBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Times are in milliseconds, each from one call of Timed. The three counts describe the state
// after the first refresh and are not taken again after the later two.
struct TFigures {
    double First = 0;
    double Unchanged = 0;
    double Added = 0;
    int Sites = 0;
    int HostsLines = 0;
    int CertNames = 0;
    QStringList Boxes; // messages the refresh showed
};

// Pads to four digits, so 7 becomes p0007. From 10000 on the names just grow longer and stay
// distinct.
QString ProjectName(int i) {
    return QStringLiteral("p%1").arg(i, 4, 10, QChar('0'));
}

// The clock covers both the call and the wait for the work it leaves running, so the figure is the
// whole refresh.
double Timed(bool force) {
    QElapsedTimer timer;
    timer.start();
    UpdateAutoVirtualHosts(force);
    WaitIdle();
    return Ms(timer);
}

// Both web servers usable with SSL on, PHP in place, `count` projects, an
// NSS database under HOME, the hosts file writable.
TFigures RunRefresh(int count) {
    TTrustFixture f;
    for (const char* dir : {"bin/php/8.2", "bin/apache/2.4", "bin/nginx/1.22", "www"})
        QDir().mkpath(f.Tree.Path(dir));
    // Makes p0000 up to count - 1, which leaves ProjectName(count) free as the new folder of the
    // last timing.
    for (int i = 0; i < count; ++i)
        QDir().mkpath(f.Tree.Path("www/" + ProjectName(i)));
    f.Tree.Write("hosts", "127.0.0.1 localhost\n::1 ip6-localhost\n");
    const QString nss = f.Tree.Home() + "/.pki/nssdb";
    QDir().mkpath(nss);
    RunProgram("certutil", {"-N", "-d", "sql:" + nss, "--empty-password"});
    WritePrefBool("FirstRun", false);
    WriteSetting("apache", "SSLEnabled", "-1");
    WriteSetting("nginx", "SSLEnabled", "-1");
    WriteSetting("nginx", "Use", "-1");
    // RunRefresh is called many times in one process, so services, hooks and refresh state left by
    // an earlier run are dropped before the new tree is measured.
    DestroyServices();
    InstallProjectHooks();
    CreateServices();
    AutoVirtualHostsHooks = {};
    ResetAutoVirtualHostsForTests();
    HostsNoticeWaitMs = 0; // the balloon's pause is not work

    TFigures out;
    // Forced, on a tree that has not been refreshed before. The checks that follow sit between two
    // timings and add to neither.
    out.First = Timed(true);
    const QString text = RunProgram(
        "openssl", {"x509", "-noout", "-ext", "subjectAltName", "-in", f.Tree.Path("etc/ssl/tandril.crt")});
    // openssl prints each alternative name behind one of these two labels, so counting the labels
    // counts the names.
    out.CertNames = text.count("DNS:") + text.count("IP Address:");
    // The sum runs over both servers: a project with a file in each adds two.
    for (const char* dir : {"etc/apache2/sites-enabled", "etc/nginx/sites-enabled"})
        out.Sites += QDir(f.Tree.Path(dir)).entryList({"auto.*"}, QDir::Files).size();
    out.HostsLines = f.Tree.Read("hosts").count("#tandril magic!");
    out.Unchanged = Timed(false);
    // One folder more than the last refresh saw; the unforced call has to notice it by itself.
    QDir().mkpath(f.Tree.Path("www/" + ProjectName(count)));
    out.Added = Timed(false);

    WaitIdle();
    for (const auto& box : f.Host.Boxes)
        out.Boxes << box.Text.left(200);
    // The hooks and services must go while the fixture f, and with it the tree, still exists.
    AutoVirtualHostsHooks = {};
    DestroyServices();
    return out;
}

// Total leaves KeyGen out because the openssl req call already makes a key of its own; adding it
// would count that work twice.
struct TBaseline {
    double Writes = 0;
    double OpenSsl = 0;
    double KeyGen = 0;
    double Total() const { return Writes + OpenSsl; }
};

// 2 files per project by QSaveFile, one openssl req+x509 of the same names,
// and openssl's key generation alone.
TBaseline RunBaseline(int count) {
    TTestTree tree;
    TBaseline out;
    const QString dir = tree.Path("sites/");
    QDir().mkpath(dir);
    const QByteArray body(600, 'x');
    QElapsedTimer timer;
    timer.start();
    // Two files for each project, to match one site file for each of the two web servers.
    for (int i = 0; i < 2 * count; ++i) {
        QSaveFile file(dir + QString::number(i) + ".conf");
        if (file.open(QIODevice::WriteOnly)) {
            file.write(body);
            file.commit();
        }
    }
    out.Writes = Ms(timer);

    QFile tpl(QStringLiteral(TANDRIL_SOURCE_DIR) + "/resources/bin/tandril/tpl/openssl.conf.tpl");
    QByteArray conf = tpl.open(QIODevice::ReadOnly) ? tpl.readAll() : QByteArray();
    // The keys must differ, or a later entry would replace an earlier one. Project 0 takes DNS.2
    // and DNS.3, project 1 DNS.4 and DNS.5. Being appended, they fall into the last section of the
    // template.
    for (int i = 0; i < count; ++i) {
        conf += "DNS." + QByteArray::number(2 * i + 2) + " = " + ProjectName(i).toUtf8() + ".test\n";
        conf += "DNS." + QByteArray::number(2 * i + 3) + " = www." + ProjectName(i).toUtf8() + ".test\n";
    }
    tree.Write("base.conf", conf);
    const QString c = tree.Path("base.conf"), key = tree.Path("base.key"), crt = tree.Path("base.crt");
    // Restarted after the configuration is written, so that only the openssl run is charged.
    timer.restart();
    RunProgram("openssl", {"req", "-x509", "-new", "-nodes", "-keyout", key, "-out", crt, "-config", c,
                           "-extensions", "v3_req", "-days", "365", "-batch"});
    out.OpenSsl = Ms(timer);
    timer.restart();
    // Timed alone so that main can subtract it from the first refresh.
    RunProgram("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                           tree.Path("alone.key")});
    out.KeyGen = Ms(timer);
    return out;
}

// base is the baseline total in milliseconds. With 500 ms, 1000 projects and a base of 250 it
// prints 0.500 ms/project and x2.00.
void Line(const char* what, int count, double ms, double base) {
    std::printf("  %-22s %5d projects %9.1f ms %7.3f ms/project  x%.2f baseline\n", what, count, ms,
                ms / count, ms / base);
}

// The disk's sync time varies from run to run: each figure is the median
// of Runs runs.
constexpr int Runs = 3;

// Sorts its own copy and takes the middle: 5, 1, 3 gives 3. The list must not be empty.
double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TFigures MedianRefresh(int count) {
    QList<TFigures> runs;
    for (int i = 0; i < Runs; ++i)
        runs << RunRefresh(count);
    // Counts and messages are those of the first run; only the three times are replaced by
    // medians.
    TFigures out = runs.first();
    QList<double> first, unchanged, added;
    for (const TFigures& run : runs) {
        first << run.First;
        unchanged << run.Unchanged;
        added << run.Added;
    }
    out.First = Median(first);
    out.Unchanged = Median(unchanged);
    out.Added = Median(added);
    return out;
}

// Each part gets its own median, so Total() may add figures from different runs.
TBaseline MedianBaseline(int count) {
    QList<double> writes, openSsl, keyGen;
    for (int i = 0; i < Runs; ++i) {
        const TBaseline run = RunBaseline(count);
        writes << run.Writes;
        openSsl << run.OpenSsl;
        keyGen << run.KeyGen;
    }
    // The values fill the fields in the order they are declared: Writes, OpenSsl, KeyGen.
    return {Median(writes), Median(openSsl), Median(keyGen)};
}

} // namespace

// The large count is held to at least 11, so the growth figures never divide by zero; text that is
// no number counts as 0 and also gives 11. The exit code is 0 whether or not the goal is met.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An optional argument replaces the 1,000 folders, to see how the cost grows.
    const int small = 10, large = argc > 1 ? qMax(small + 1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;

    const TBaseline baseSmall = MedianBaseline(small), baseLarge = MedianBaseline(large);
    const TFigures figSmall = MedianRefresh(small), figLarge = MedianRefresh(large);
    std::printf("median of %d runs each\n", Runs);

    for (const auto& [count, base, fig] :
         {std::tuple{small, baseSmall, figSmall}, std::tuple{large, baseLarge, figLarge}}) {
        std::printf("%d projects, first refresh made %d site files, %d hosts lines, %d certificate names\n",
                    count, fig.Sites, fig.HostsLines, fig.CertNames);
        std::printf(
            "  baseline: %.1f ms (%d writes %.1f ms, openssl %.1f ms, key generation alone %.1f ms)\n",
            base.Total(), 2 * count, base.Writes, base.OpenSsl, base.KeyGen);
        Line("first refresh", count, fig.First, base.Total());
        Line("nothing new", count, fig.Unchanged, base.Total());
        // The new folder counts as a project here, while the baseline stays that of the original
        // count.
        Line("one folder added", count + 1, fig.Added, base.Total());
        for (const QString& box : fig.Boxes)
            std::printf("  message shown: %s\n", qPrintable(box));
    }
    // Fixed costs (openssl, the trust stores) dominate the small run, so the
    // cost of each further project is the figure to watch.
    std::printf("growth %d vs %d projects (x%d folders):\n", large, small, large / small);
    // The extra time is shared among the extra folders: 100 ms for 10 and 1090 ms for 1000 give
    // x10.90 and 990 / 990 = 1.000 ms for each.
    for (const auto& [what, a, b] : {std::tuple{"first refresh", figSmall.First, figLarge.First},
                                     std::tuple{"nothing new", figSmall.Unchanged, figLarge.Unchanged},
                                     std::tuple{"one folder added", figSmall.Added, figLarge.Added}})
        std::printf("  %-22s total x%.2f, each further project %.3f ms\n", what, b / a,
                    (b - a) / (large - small));
    // The time to find an RSA key varies by chance and does not depend on the number of projects,
    // so the goal is judged without it.
    const double firstLessKey = figLarge.First - baseLarge.KeyGen;
    std::printf("first refresh of %d without key generation: %.1f ms (goal < 2000 ms): %s\n", large,
                firstLessKey, firstLessKey < 2000 ? "met" : "not met");
    std::printf(
        "first refresh of %d less the baseline (its own work beyond the writes and openssl): %.1f ms\n",
        large, figLarge.First - baseLarge.Total());
    return 0;
}
