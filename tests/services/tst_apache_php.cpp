/*
 * Checks how Apache's conf files are switched between PHP as a module and PHP through mod_fcgid,
 * and how PHP and Apache builds are judged compatible. A test lays files in its own tree, calls
 * the functions on them and compares the results whole, by changed lines or by modification time,
 * which shows whether a file was written at all. Whether the PHP folder holds a libphp file
 * decides the handler: mod_php.conf with one, fcgid.conf without. The tree has to be built first,
 * because the functions find their conf files in it, and cleanup drops the hooks and service
 * objects that would outlive a test.
 */
#include "services/apache_php.h"

#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QtTest>

namespace {

// Serves both as the folder name below bin/apache and as the version handed to the switch. It
// holds no VS build tag, so the plain mod_fcgid.so is the module expected for it.
const QString Ver = QStringLiteral("apache-2.4.62");

// The first 64 bytes of an ELF file: class 1 (32-bit) or 2, little-endian.
QByteArray ElfHeader(int elfClass, quint16 machine) {
    // Starts from 64 zero bytes, so the header fields not set below read as zero.
    QByteArray head(64, '\0');
    // The literal is split because a hex escape takes as many hex digits as follow it: written in
    // one piece, the E of ELF would be read as part of the escape.
    head.replace(0, 4,
                 "\x7F"
                 "ELF");
    // The class byte tells a 32-bit file from a 64-bit one; the next two say little-endian and
    // format version 1.
    head[4] = char(elfClass);
    head[5] = 1;
    head[6] = 1;
    head[16] = 3; // a shared object
    // The machine number is stored low byte first, to agree with the byte order declared above:
    // 183 is 0x00B7, so byte 18 gets B7 and byte 19 gets 00.
    head[18] = char(machine & 0xFF);
    head[19] = char(machine >> 8);
    return head;
}
// Machine numbers as the ELF format defines them, for a module and an httpd of equal or different
// processors.
const quint16 X86_64 = 62;
const quint16 AArch64 = 183;

// Builds a new QFileInfo for each call, so no cached time is returned after a second write. A
// missing file gives an invalid time, and two of those compare equal, so a caller must know that
// the file exists.
QDateTime ModTime(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// Reads the log inside the given tree, so the messages looked for are those of the test's own run.
QString LogText(const TTestTree& tree) {
    return QString::fromUtf8(tree.Read("bin/tandril/tandril.log"));
}

// Lines of B that differ from A at the same place (both with as many lines).
QStringList ChangedLines(const QByteArray& a, const QByteArray& b) {
    // Splitting at the line feed alone leaves a carriage return at the end of its line, so a lost
    // or added one counts as a change.
    const QList<QByteArray> before = a.split('\n');
    const QList<QByteArray> after = b.split('\n');
    // With unequal counts the loop below could run past the shorter list. The single entry
    // returned instead, such as "line count 8", fails the caller's comparison and shows the count.
    if (before.size() != after.size()) return {"line count " + QString::number(after.size())};
    QStringList changed;
    for (int i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed << QString::fromUtf8(after[i]);
    return changed;
}

// A tree with an Apache version folder, its mod_fcgid and the shipped
// templates, and PHP folders laid on demand.
struct TApacheTree {
    // The helpers below are const although they write: they change files in the tree, not members.
    TTestTree Tree;
    QString Httpd;

    TApacheTree() {
        Tree.CopyResources();
        Tree.Write("etc/apache2/modules/mod_fcgid.so", ElfHeader(2, X86_64));
        // Only names the file. A test lays it with WriteHttpd or WriteStockHttpd before it runs a
        // switch that should edit it.
        Httpd = Tree.Path("bin/apache/" + Ver + "/conf/httpd.conf");
    }
    // bin/php/<name> with php-cgi, and libphp8.2.so when module.
    QString Php(const QString& name, bool module) const {
        // php-cgi is laid in either case, so the libphp file alone makes the difference between
        // the two handlers. The returned path has no slash at its end, and tests append
        // "/libphp8.2.so" or "/php-cgi" to it.
        Tree.Write("bin/php/" + name + "/php-cgi", ElfHeader(2, X86_64));
        if (module) Tree.Write("bin/php/" + name + "/libphp8.2.so", ElfHeader(2, X86_64));
        return Tree.Path("bin/php/" + name);
    }
    void WriteHttpd(const QByteArray& text) const {
        Tree.Write("bin/apache/" + Ver + "/conf/httpd.conf", text);
    }
    QByteArray ReadHttpd() const { return Tree.Read("bin/apache/" + Ver + "/conf/httpd.conf"); }
    // The root ends in a slash, so "etc/apache2/..." is appended directly.
    QByteArray App() const { return Tree.Root().toUtf8(); }
    // httpd.conf as the first-use preparation leaves it, including Handler.
    void WriteStockHttpd(const QByteArray& handler) const {
        // Prefork is loaded already, which leaves the Include as the one line a switch has to
        // change.
        WriteHttpd("ServerRoot \"/x\"\nLoadModule mpm_prefork_module modules/mod_mpm_prefork.so\n"
                   "Include \"" +
                   App() + "etc/apache2/" + handler + "\"\n");
    }
};

} // namespace

// A test makes its tree as a local object, so files laid by one are not seen by the next.
// Functions ending in _data supply the rows for the test of the same name, which runs once per
// row.
class TestApachePhp : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and data row, also after those that created no services. The hooks
    // must be emptied because a caption hook captures locals of its test by reference, and those
    // are gone by now. They go first, so destroying the services cannot reach them.
    void cleanup() {
        ApachePhpHooks = {};
        DestroyServices();
    }

    // The digit after "php" decides the name: 5 and 7 stay in it, while 8 is dropped, since PHP 8
    // calls its module plain php_module. Folders before the file name do not count, and no file
    // has to exist.
    void ModuleName_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("Debian's PHP 8") << "/t/bin/php/php-8.2.37/libphp8.2.so"
                                        << "php_module";
        QTest::newRow("PHP 7") << "libphp7.4.so"
                               << "php7_module";
        QTest::newRow("PHP 5") << "libphp5.so"
                               << "php5_module";
        QTest::newRow("a Windows build") << "php8apache2_4.dll"
                                         << "php_module";
        QTest::newRow("no digit after php") << "phpx_mod.so"
                                            << "phpx";
    }
    void ModuleName() {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QCOMPARE(PhpModuleName(file), name);
    }

    // The files are empty, so finding a module goes by name and not by content. 8.3 is written
    // before 8.2 to show that the order of creation does not matter, and LIBPHP8.2.so, which sorts
    // ahead of both in byte order, must not be picked.
    void ModuleIsTheFirstLibphp() {
        TApacheTree t;
        const QString php = t.Php("php-8.2", false);
        QVERIFY(!PhpHasApacheModule(php));
        t.Tree.Write("bin/php/php-8.2/libphp8.3.so", "");
        t.Tree.Write("bin/php/php-8.2/LIBPHP8.2.so", "");
        t.Tree.Write("bin/php/php-8.2/libphp8.2.so", "");
        QVERIFY(PhpHasApacheModule(php));
        QCOMPARE(FindApachePhpModule(php), php + "/libphp8.2.so");
    }

    // With a module the switch writes mod_php.conf whole and points httpd.conf
    // at it; a second run, either way, writes nothing.
    void GoldenModPhpConfAndQuietSecondSwitch_data() {
        QTest::addColumn<bool>("module");
        QTest::newRow("mod_php") << true;
        QTest::newRow("fcgid") << false;
    }
    // Starts from the opposite handler, so the first switch has real work to do and the second has
    // none.
    void GoldenModPhpConfAndQuietSecondSwitch() {
        QFETCH(bool, module);
        TApacheTree t;
        const QString php = t.Php("php-8.2.37", module);
        t.WriteStockHttpd(module ? "fcgid.conf" : "mod_php.conf");
        // Lays the conf file that this switch does not write, so that all three files exist when
        // their times are taken below.
        t.Tree.Write("etc/apache2/" + QString(module ? "fcgid.conf" : "mod_php.conf"), "# the other one\n");

        SwitchApachePHPModule(t.Httpd, php, Ver);

        const QString active = module ? "mod_php.conf" : "fcgid.conf";
        QVERIFY(t.ReadHttpd().contains("Include \"" + t.App() + "etc/apache2/" + active.toUtf8() + "\"\n"));
        if (module) {
            // Compared as a whole file, so order, indentation and the missing line end after the
            // last line all count.
            const QString golden = "# This file is auto-generated, so please keep it intact.\n"
                                   "LoadModule php_module \"" +
                                   php + "/libphp8.2.so\"\nPHPIniDir \"" + php +
                                   "\"\n<IfModule mime_module>\n    AddType application/x-httpd-php .php\n"
                                   "</IfModule>";
            QCOMPARE(QString::fromUtf8(t.Tree.Read("etc/apache2/mod_php.conf")), golden);
        }
        const QStringList files = {t.Httpd, GetModPhpConfPath(), GetFcgidConfPath()};
        QList<QByteArray> bytes;
        QList<QDateTime> times;
        for (const QString& f : files) {
            QVERIFY2(QFile::exists(f), qPrintable(f));
            // Read takes a path relative to the tree, so the root, with its slash, is cut off the
            // front.
            bytes << t.Tree.Read(f.mid(t.Tree.Root().size()));
            times << ModTime(f);
        }
        // Lets the clock move on. A rewrite with the same bytes within the same tick would
        // otherwise keep the same time and pass unnoticed.
        QTest::qWait(20);

        SwitchApachePHPModule(t.Httpd, php, Ver);

        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(t.Tree.Read(files[i].mid(t.Tree.Root().size())), bytes[i]);
            QCOMPARE(ModTime(files[i]), times[i]);
        }
    }

    // A row with true expects the file to be built anew, and one with false expects it to stay
    // byte for byte. A stale module name is enough for a rewrite, even when the folder is right.
    void ModPhpConfRewrittenWhenStale_data() {
        QTest::addColumn<QByteArray>("text"); // @PHP@ stands for the PHP folder
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("current") << QByteArray("LoadModule php_module \"x\"\nPHPIniDir \"@PHP@\"\n") << false;
        QTest::newRow("older module name")
            << QByteArray("LoadModule php8_module \"x\"\nPHPIniDir \"@PHP@\"\n") << true;
        QTest::newRow("folder differs only in case") << QByteArray("PHPIniDir \"@PHP@\"\n").toUpper() << true;
        QTest::newRow("other folder") << QByteArray("PHPIniDir \"/elsewhere\"\n") << true;
        QTest::newRow("only a commented folder") << QByteArray("#PHPIniDir \"@PHP@\"\n") << true;
        // The commented line must be skipped rather than taken as the first match, and the live
        // one is accepted although it is indented and has no quotes.
        QTest::newRow("commented old folder first")
            << QByteArray("# PHPIniDir \"/old\"\n  PHPIniDir @PHP@\n") << false;
        QTest::newRow("no PHPIniDir") << QByteArray("LoadModule php_module \"x\"\n") << true;
    }
    void ModPhpConfRewrittenWhenStale() {
        QFETCH(QByteArray, text);
        QFETCH(bool, rewritten);
        TApacheTree t;
        const QString php = t.Php("php-8.2", true);
        // Upper-cased whole, the row keeps its own PHP folder in upper case.
        text.replace("@PHP@", php.toUtf8()).replace(QByteArray("@PHP@").toUpper(), php.toUpper().toUtf8());
        t.Tree.Write("etc/apache2/mod_php.conf", text);

        UpdateModPhpConf(php);

        const QByteArray now = t.Tree.Read("etc/apache2/mod_php.conf");
        // The generated text is brought to plain line feeds before the comparison, because that is
        // how the file stands on disk.
        if (rewritten)
            QCOMPARE(now, ModPhpConfText(php, php + "/libphp8.2.so").replace("\r\n", "\n").toUtf8());
        else
            QCOMPARE(now, text);
    }

    // Trap lines a text replacement would hit: comments, a backup file name,
    // an Include in another folder. Only the include and the MPM line change.
    void OnlyTheIncludeAndMpmLinesChange_data() {
        QTest::addColumn<QByteArray>("mpm");
        QTest::newRow("event") << QByteArray("LoadModule mpm_event_module modules/mod_mpm_event.so");
        QTest::newRow("worker") << QByteArray("  LoadModule mpm_worker_module \"modules/mod_mpm_worker.so\"");
    }
    void OnlyTheIncludeAndMpmLinesChange() {
        QFETCH(QByteArray, mpm);
        TApacheTree t;
        const QString modPhp = t.Php("php-8.2-mod", true);
        const QString fcgi = t.Php("php-8.2-fcgi", false);
        const QByteArray app = t.App();
        // The commented prefork line must not count as prefork being loaded, or the live MPM line
        // would be left as it is. The live Include ends in a carriage return to show that its line
        // end survives the edit.
        const QByteArray before = "# PHP runs through etc/apache2/fcgid.conf or etc/apache2/mod_php.conf\n"
                                  "#LoadModule mpm_prefork_module modules/mod_mpm_prefork.so\n" +
                                  mpm +
                                  "\n"
                                  "#Include \"" +
                                  app +
                                  "etc/apache2/fcgid.conf\"\n"
                                  "IncludeOptional \"" +
                                  app +
                                  "etc/apache2/my-fcgid.conf.bak\"\n"
                                  "Include conf/fcgid.conf\n"
                                  "\tInclude \"" +
                                  app +
                                  "etc/apache2/fcgid.conf\"\r\n"
                                  "Define HANDLER fcgid.conf\n";
        t.WriteHttpd(before);

        SwitchApachePHPModule(t.Httpd, modPhp, Ver);

        const QByteArray toModule = t.ReadHttpd();
        // Two lines change. The text before the L of LoadModule is the indentation, none for the
        // event row and two spaces for the worker row, and it must be kept.
        QCOMPARE(ChangedLines(before, toModule),
                 QStringList({QString::fromUtf8(mpm.left(mpm.indexOf('L'))) +
                                  "LoadModule mpm_prefork_module modules/mod_mpm_prefork.so",
                              "\tInclude \"" + t.Tree.Root() + "etc/apache2/mod_php.conf\"\r"}));

        // Going back to fcgid changes the Include alone: prefork stays loaded, and the former MPM
        // line is not restored.
        SwitchApachePHPModule(t.Httpd, fcgi, Ver);

        const QByteArray back = t.ReadHttpd();
        QCOMPARE(ChangedLines(toModule, back),
                 QStringList({"\tInclude \"" + t.Tree.Root() + "etc/apache2/fcgid.conf\"\r"}));
    }

    // Prefork and the right Include are both in place, so the file must come out identical, with
    // the commented event line still commented.
    void PreforkLoadedAlreadyKeepsTheMpmLines() {
        TApacheTree t;
        const QString php = t.Php("php-8.2", true);
        const QByteArray text = "LoadModule mpm_prefork_module modules/mod_mpm_prefork.so\n"
                                "#LoadModule mpm_event_module modules/mod_mpm_event.so\n"
                                "Include \"" +
                                t.App() + "etc/apache2/mod_php.conf\"\n";
        t.WriteHttpd(text);
        SwitchApachePHPModule(t.Httpd, php, Ver);
        QCOMPARE(t.ReadHttpd(), text);
    }

    // The shipped fcgid.conf, made for the tree when it is missing.
    void FcgidConfSeededFromTemplate() {
        TApacheTree t;
        const QString php = t.Php("php-8.2", false);
        t.WriteStockHttpd("mod_php.conf");

        SwitchApachePHPModule(t.Httpd, php, Ver);

        const QString conf = QString::fromUtf8(t.Tree.Read("etc/apache2/fcgid.conf"));
        const QString app = t.Tree.Root();
        // The loop needs one element type, hence QString around the one plain literal. The
        // expression asks for whole lines, with leading spaces allowed, and escapes the text
        // because paths hold characters such as dots.
        for (const QString& line :
             {"LoadModule fcgid_module \"" + app + "etc/apache2/modules/mod_fcgid.so\"",
              "FcgidIPCDir \"" + app + "tmp/fcgid\"",
              "FcgidProcessTableFile \"" + app + "tmp/fcgid/fcgid_shm\"",
              "FcgidInitialEnv PHPRC \"" + php + "\"", QString("FcgidInitialEnv PHP_INI_SCAN_DIR \"\""),
              "FcgidWrapper \"" + php + "/php-cgi\" .php"})
            QVERIFY2(conf.contains(QRegularExpression("(^|\n) *" + QRegularExpression::escape(line) + "\n")),
                     qPrintable(line + "\n---\n" + conf));
        QVERIFY(!conf.contains("<<"));
        QVERIFY(t.ReadHttpd().contains("etc/apache2/fcgid.conf\"\n"));
    }

    // The extra module lies beside the plain mod_fcgid.so, which the tree already has. A tagged
    // version takes the module with its own tag in any case, spelled as on disk: VS18 finds
    // mod_fcgid-win64-vs18.so. VS17 does not serve VS18, so that row gets the plain file.
    void FcgidLoadModuleLine_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("extraModule"); // under etc/apache2/modules
        QTest::addColumn<QString>("wanted");      // the same
        QTest::newRow("no build tag") << Ver << "mod_fcgid-Win64-VS18.so"
                                      << "mod_fcgid.so";
        QTest::newRow("tagged build") << "httpd-2.4.66-260107-Win64-VS18"
                                      << "mod_fcgid-win64-vs18.so"
                                      << "mod_fcgid-win64-vs18.so";
        QTest::newRow("tagged, no build for it") << "httpd-2.4.66-260107-Win64-VS18"
                                                 << "mod_fcgid-Win64-VS17.so"
                                                 << "mod_fcgid.so";
    }
    void FcgidLoadModuleLine() {
        QFETCH(QString, version);
        QFETCH(QString, extraModule);
        QFETCH(QString, wanted);
        TApacheTree t;
        t.Tree.Write("etc/apache2/modules/" + extraModule, "");
        const QByteArray text = "#LoadModule fcgid_module \"/old/mod_fcgid.so\"\n"
                                "    LoadModule fcgid_module \"/old/mod_fcgid.so\"\n"
                                "FcgidInitialEnv PHPRC \"/old/php\"\n";
        t.Tree.Write("etc/apache2/fcgid.conf", text);

        UpdateFcgidLoadModule(GetFcgidModule(version));

        // One changed line means that the commented LoadModule and the PHPRC line stayed, and that
        // the four spaces of indentation were kept.
        QCOMPARE(ChangedLines(text, t.Tree.Read("etc/apache2/fcgid.conf")),
                 QStringList("    LoadModule fcgid_module \"" + t.Tree.Root() + "etc/apache2/modules/" +
                             wanted + "\""));
    }

    // With no module to be found, the line still gets the plain file name in the tree, and the log
    // tells of the missing file.
    void MissingFcgidModuleIsLoggedAndStillNamed() {
        TApacheTree t;
        QVERIFY(QFile::remove(t.Tree.Path("etc/apache2/modules/mod_fcgid.so")));
        t.Tree.Write("etc/apache2/fcgid.conf", "LoadModule fcgid_module \"/old/mod_fcgid.so\"\n");

        UpdateFcgidLoadModule(GetFcgidModule(Ver));

        QCOMPARE(t.Tree.Read("etc/apache2/fcgid.conf"),
                 "LoadModule fcgid_module \"" + t.App() + "etc/apache2/modules/mod_fcgid.so\"\n");
        QVERIFY(LogText(t.Tree).contains(": Could not file correspond mod_fcgid for Apache\n"));
    }

    // The old folder follows the switch wherever it stands as a whole path.
    void FcgidFollowsPhpRc() {
        TApacheTree t;
        const QString oldPhp = t.Php("php-8.2", false);
        const QString newPhp = t.Php("php-8.3", false);
        const QByteArray o = oldPhp.toUtf8();
        // Five places hold the old path. The PHPRC value, the comment and the first wrapper follow
        // the switch, and the slash after the PHPRC value is kept. The other two only contain it:
        // "php-8.2.1" goes on after it, and "/elsewhere" stands before it.
        const QByteArray before = "FcgidInitialEnv PHPRC \"" + o +
                                  "/\"\n"
                                  "# php-cgi of " +
                                  o +
                                  "\n"
                                  "FcgidWrapper \"" +
                                  o +
                                  "/php-cgi\" .php\n"
                                  "FcgidWrapper \"" +
                                  o +
                                  ".1/php-cgi\" .php5\n"
                                  "FcgidWrapper \"/elsewhere" +
                                  o + "/php-cgi\" .php7\n";
        t.Tree.Write("etc/apache2/fcgid.conf", before);

        UpdateFcgidPhpRc(newPhp);

        QCOMPARE(ChangedLines(before, t.Tree.Read("etc/apache2/fcgid.conf")),
                 QStringList({"FcgidInitialEnv PHPRC \"" + newPhp + "/\"", "# php-cgi of " + newPhp,
                              "FcgidWrapper \"" + newPhp + "/php-cgi\" .php"}));
    }

    void EmptyPhpRcChangesNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty value") << QByteArray(
            "FcgidInitialEnv PHPRC \"\"\nFcgidWrapper \"/p/php-cgi\" .php\n");
        QTest::newRow("no value") << QByteArray("FcgidInitialEnv PHPRC\nFcgidWrapper \"/p/php-cgi\" .php\n");
        QTest::newRow("commented") << QByteArray(
            "#FcgidInitialEnv PHPRC \"/p\"\nFcgidWrapper \"/p/php-cgi\" .php\n");
    }
    // The PHPRC value tells which old folder to look for. Without one there is nothing to replace,
    // so the wrapper keeps its path and the file is not even rewritten, which the modification
    // time shows.
    void EmptyPhpRcChangesNothing() {
        QFETCH(QByteArray, text);
        TApacheTree t;
        t.Tree.Write("etc/apache2/fcgid.conf", text);
        const QDateTime before = ModTime(GetFcgidConfPath());
        QTest::qWait(20);

        UpdateFcgidPhpRc(t.Php("php-8.3", false));

        QCOMPARE(t.Tree.Read("etc/apache2/fcgid.conf"), text);
        QCOMPARE(ModTime(GetFcgidConfPath()), before);
    }

    // Quotes and backslashes in a folder name are escaped as Apache reads
    // them back, and read back the same way here: the next run writes nothing.
    void QuotedPathsRoundTrip() {
        TApacheTree t;
        const QString modPhp = t.Php("php \"8.2\" \\mod", true);
        const QString oldFcgi = t.Php("php \"8.1\" \\cgi", false);
        const QString newFcgi = t.Php("php-8.3", false);
        // A backslash is put before each quote and backslash, and the whole is wrapped in quotes:
        // /a "b" \c gains three backslashes and two outer quotes.
        QCOMPARE(QuoteConfPath("/a \"b\" \\c"), QString("\"/a \\\"b\\\" \\\\c\""));

        WriteModPhpConf(modPhp);
        const QDateTime written = ModTime(GetModPhpConfPath());
        QVERIFY(
            t.Tree.Read("etc/apache2/mod_php.conf").contains("PHPIniDir " + QuoteConfPath(modPhp).toUtf8()));
        QTest::qWait(20);
        // If the escaped folder were compared without being unescaped first, it would differ from
        // modPhp and the file would be written again.
        UpdateModPhpConf(modPhp);
        QCOMPARE(ModTime(GetModPhpConfPath()), written);

        EnsureFcgidConf(oldFcgi);
        QVERIFY(t.Tree.Read("etc/apache2/fcgid.conf").contains("PHPRC " + QuoteConfPath(oldFcgi).toUtf8()));
        UpdateFcgidPhpRc(newFcgi);
        const QByteArray conf = t.Tree.Read("etc/apache2/fcgid.conf");
        QVERIFY(conf.contains("FcgidInitialEnv PHPRC \"" + newFcgi.toUtf8() + "\""));
        QVERIFY(conf.contains("FcgidWrapper \"" + newFcgi.toUtf8() + "/php-cgi\" .php"));
        // The old folder must be gone in its escaped form too, not only where it could be found as
        // plain text.
        QVERIFY(!conf.contains("8.1"));
    }

    void PathWithLineBreakIsRefused_data() {
        QTest::addColumn<bool>("module");
        QTest::newRow("mod_php") << true;
        QTest::newRow("fcgid") << false;
    }
    // A line break in the folder name would end the directive and turn the rest of the name into a
    // directive of its own. The switch and both direct writers must therefore leave the files as
    // they were, for either handler.
    void PathWithLineBreakIsRefused() {
        QFETCH(bool, module);
        TApacheTree t;
        const QString php = t.Php("php-8.2\nLoadModule evil_module /tmp/evil.so", module);
        t.WriteStockHttpd(module ? "fcgid.conf" : "mod_php.conf");
        const QByteArray httpd = t.ReadHttpd();
        const QByteArray fcgid = "FcgidInitialEnv PHPRC \"/old\"\n";
        t.Tree.Write("etc/apache2/fcgid.conf", fcgid);

        SwitchApachePHPModule(t.Httpd, php, Ver);
        UpdateFcgidPhpRc(php);
        WriteModPhpConf(php);

        QCOMPARE(t.ReadHttpd(), httpd);
        QCOMPARE(t.Tree.Read("etc/apache2/fcgid.conf"), fcgid);
        QVERIFY(!QFile::exists(GetModPhpConfPath()));
        QVERIFY2(LogText(t.Tree).contains("Refused a path with a line break for "),
                 qPrintable(LogText(t.Tree)));
        // The log shows the break as a backslash and an n, so the refused path stays on one log
        // line.
        QVERIFY(LogText(t.Tree).contains("php-8.2\\nLoadModule evil_module"));
    }

    // Without its template fcgid.conf cannot be made, yet httpd.conf is still pointed at it and
    // the log names the template.
    void MissingFilesStayMissing() {
        TApacheTree t;
        QVERIFY(QFile::remove(t.Tree.Path("bin/tandril/tpl/fcgid.conf.tpl")));
        const QString php = t.Php("php-8.2", false);
        t.WriteStockHttpd("mod_php.conf");

        SwitchApachePHPModule(t.Httpd, php, Ver);

        QVERIFY(!QFile::exists(GetFcgidConfPath()));
        QVERIFY(t.ReadHttpd().contains("etc/apache2/fcgid.conf\"\n"));
        QVERIFY(LogText(t.Tree).contains("File not found!: " + GetFcgidConfTemplate()));

        // A missing httpd.conf is not created, but that does not keep mod_php.conf from being
        // written.
        SwitchApachePHPModule(t.Tree.Path("nowhere/httpd.conf"), t.Php("php-8.2-mod", true), Ver);
        QVERIFY(!QFile::exists(t.Tree.Path("nowhere/httpd.conf")));
        QVERIFY(QFile::exists(GetModPhpConfPath()));
    }

    // On the service objects: Apache's httpd.conf, PHP's current folder, and
    // the caption refreshed once everything is in place.
    void SwitchOnTheServiceObjects() {
        TApacheTree t;
        const QString php = t.Php("php-8.2", true);
        t.WriteStockHttpd("fcgid.conf");
        CreateServices();
        QVERIFY(Apache && PHP);
        // The overload without arguments takes its paths from the service objects, so the folder
        // laid above has to be PHP's current one for the checks below to mean anything.
        QCOMPARE(PHP->GetDir(), php);
        QByteArray atCaption;
        int captions = 0;
        // Reads httpd.conf at the moment of the call. A refresh made before the write would still
        // see fcgid.conf here, and a repeated one would raise the count above 1.
        ApachePhpHooks.UpdateCaption = [&] {
            ++captions;
            atCaption = t.ReadHttpd();
        };

        SwitchApachePHPModule();

        QCOMPARE(captions, 1);
        QVERIFY(atCaption.contains("etc/apache2/mod_php.conf\"\n"));
        QVERIFY(t.Tree.Read("etc/apache2/mod_php.conf").contains("PHPIniDir \"" + php.toUtf8() + "\""));
    }

    // A tree below a folder whose name holds "VC" still compares the PHP and
    // Apache folders' own tags.
    void CompatibilityTagsFromTheFolderNames() {
        TTestTree tree;
        TRecordingUiHost host;
        const QByteArray x64 = ElfHeader(2, X86_64);
        // A tag is "VC" and up to two more characters, so a search from the start of the whole
        // path would give "VCS/" for both folders and they would seem to match. Their own tags are
        // VC11 and VC14, which do not.
        const QString php = tree.Path("VCS/php-5.6-VC11-x64");
        const QString apache = tree.Path("VCS/httpd-2.4-VC14");
        tree.Write("VCS/php-5.6-VC11-x64/libphp8.2.so", x64);
        tree.Write("VCS/httpd-2.4-VC14/bin/httpd", x64);
        QVERIFY(!CheckPHPApacheCompatibility(php, apache));
        QCOMPARE(host.Boxes.size(), 1);
    }

    // The two files must agree in ELF class and machine, and then the tags in the folder names are
    // weighed: VC15 goes with VS16, VC11 does not go with VC14. A name with "-nts-" in any case
    // passes whatever its module is, and so does a pair in which either file is missing.
    void Compatibility_data() {
        QTest::addColumn<QString>("phpName");
        QTest::addColumn<QByteArray>("module"); // "" for none
        QTest::addColumn<QString>("apacheName");
        QTest::addColumn<QByteArray>("httpd"); // "" for none
        QTest::addColumn<bool>("ok");
        const QByteArray x64 = ElfHeader(2, X86_64);
        QTest::newRow("same build") << "php-8.2.37" << x64 << "apache-2.4.62" << x64 << true;
        QTest::newRow("ELF32 module")
            << "php-8.2.37" << ElfHeader(1, X86_64) << "apache-2.4.62" << x64 << false;
        QTest::newRow("aarch64 module")
            << "php-8.2.37" << ElfHeader(2, AArch64) << "apache-2.4.62" << x64 << false;
        // The length is given because the text holds a zero byte, at which the constructor would
        // otherwise stop.
        QTest::newRow("not an ELF module")
            << "php-8.2.37" << QByteArray("MZ\x90\0not a module", 16) << "apache-2.4.62" << x64 << false;
        QTest::newRow("-nts- build, any width")
            << "php-8.2.37-nts-Win32-vs16-x64" << ElfHeader(1, 3) << "apache-2.4.62" << x64 << true;
        QTest::newRow("-NTS- in capitals")
            << "php-8.2-NTS-x64" << ElfHeader(1, 3) << "apache-2.4" << x64 << true;
        QTest::newRow("VC15 with VS16") << "php-7.4-VC15-x64" << x64 << "httpd-2.4-VS16" << x64 << true;
        QTest::newRow("VC11 with VC14") << "php-5.6-VC11-x64" << x64 << "httpd-2.4-VC14" << x64 << false;
        QTest::newRow("VS17 with VS17") << "php-8.4-VS17-x64" << x64 << "httpd-2.4-VS17" << x64 << true;
        // Lower-case vs16 is not read as a tag, so VC11 on the other side does no harm and the ELF
        // headers alone decide.
        QTest::newRow("lower-case vs16: width only")
            << "php-8.3-vs16-x64" << x64 << "httpd-2.4-VC11" << x64 << true;
        QTest::newRow("lower-case vs16, other width")
            << "php-8.3-vs16-x64" << ElfHeader(1, 3) << "httpd-2.4-VC11" << x64 << false;
        QTest::newRow("no module") << "php-8.2.37" << QByteArray() << "apache-2.4.62" << x64 << true;
        QTest::newRow("no httpd") << "php-8.2.37" << ElfHeader(1, 3) << "apache-2.4.62" << QByteArray()
                                  << true;
    }
    void Compatibility() {
        QFETCH(QString, phpName);
        QFETCH(QByteArray, module);
        QFETCH(QString, apacheName);
        QFETCH(QByteArray, httpd);
        QFETCH(bool, ok);
        TTestTree tree;
        TRecordingUiHost host;
        const QString php = tree.Path("bin/php/" + phpName);
        const QString apache = tree.Path("bin/apache/" + apacheName);
        // Both folders are made even when a row lays no file in them, so the "no module" and "no
        // httpd" rows test a missing file and not a missing folder.
        QDir().mkpath(php);
        QDir().mkpath(apache);
        if (!module.isEmpty()) tree.Write("bin/php/" + phpName + "/libphp8.2.so", module);
        if (!httpd.isEmpty()) tree.Write("bin/apache/" + apacheName + "/bin/httpd", httpd);

        QCOMPARE(CheckPHPApacheCompatibility(php, apache), ok);

        // A refusal shows exactly one box and a match shows none. This check also guards the
        // Boxes[0] below, since a failed QCOMPARE leaves the test.
        QCOMPARE(host.Boxes.size(), ok ? 0 : 1);
        if (!ok) {
            QCOMPARE(host.Boxes[0].Kind, TBoxKind::Warning);
            QCOMPARE(host.Boxes[0].Text, IncompatibleWarning(php, apache));
        }
    }

    // Only the last folder of each path appears in the text, and its lines end in carriage return
    // and line feed.
    void WarningText() {
        QCOMPARE(IncompatibleWarning("/t/bin/php/php-5.6-VC11-x64", "/t/bin/apache/httpd-2.4-VC14"),
                 QString("Your PHP Version (php-5.6-VC11-x64)\r\n"
                         "& Apache Version (httpd-2.4-VC14)\r\n"
                         "are not compatible!\r\n"
                         "\r\n________________________________________\r\n"
                         "Please make sure PHP and Apache are both:\r\n"
                         "- x86 (win32) or x64 (win64)\r\n"
                         "- Same VC (VC11, VC14, VC15...)"));
    }

    // The tag is cut as four characters from where it starts, or fewer when the name ends:
    // "php-VC1" gives "VC1". VC is looked for before VS wherever they stand, and only in capitals.
    void VcTag_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        QTest::newRow("VC") << "C:/t/bin/php/php-7.4.33-Win32-VC15-x64"
                            << "VC15";
        QTest::newRow("VS") << "php-8.3.0-Win32-VS16-x64"
                            << "VS16";
        QTest::newRow("VC wins over an earlier VS") << "VS17-php-VC15"
                                                    << "VC15";
        QTest::newRow("lower case is not found") << "php-8.3.0-Win32-vs16-x64"
                                                 << "";
        QTest::newRow("cut at the end") << "php-VC1"
                                        << "VC1";
        QTest::newRow("none") << "/t/bin/php/php-8.2.37"
                              << "";
    }
    void VcTag() {
        QFETCH(QString, name);
        QFETCH(QString, tag);
        QCOMPARE(VcTagFromName(name), tag);
    }

    // Stricter than the VC tag in form but not in case: VS must be followed by digits up to the
    // next dash or the end, so "VS16x", "VSab" and a bare "VS" give nothing. The first match wins
    // and keeps its spelling.
    void BuildTag_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tag");
        QTest::newRow("upstream Windows build") << "httpd-2.4.66-260107-Win64-VS18"
                                                << "VS18";
        QTest::newRow("any case, as written") << "httpd-2.4-vs17"
                                              << "vs17";
        QTest::newRow("Debian's") << "apache-2.4.62"
                                  << "";
        QTest::newRow("VS alone") << "httpd-VS-2.4"
                                  << "";
        QTest::newRow("not a number") << "httpd-VS16x-VSab"
                                      << "";
        QTest::newRow("first of two") << "httpd-VS16-VS17"
                                      << "VS16";
    }
    void BuildTag() {
        QFETCH(QString, name);
        QFETCH(QString, tag);
        QCOMPARE(GetVSBuildTag(name), tag);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed; message boxes go to the recording
// host instead. The moc file is included after it because a class with Q_OBJECT that is defined in
// a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(TestApachePhp)
#include "tst_apache_php.moc"
