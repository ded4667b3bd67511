#include "core/layout.h"
#include "core/settings.h"
#include "core/tool_locator.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"

#include <QtTest>

namespace {

// Stand-in programs are empty files of mode 0755: the locator only asks
// whether a program is there, never runs it.
void StandIn(const QString& path, bool executable = true) {
    // Rows name files in nested folders, so the parent folder has to be there before the file can
    // be opened for writing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The mode starts as 0644 and the three execute bits make it 0755. With executable false it
    // stays 0644, which gives a file that is there but can't count as a program.
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable) mode |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path, mode);
}

// PATH is only the given folder while the guard lives.
class TPathGuard {
public:
    // Old is filled in the initializer list, before the body overwrites PATH. The folder is
    // created even when a row puts nothing in it, so PATH then names an empty folder and no tool
    // installed on the machine can be found.
    explicit TPathGuard(const QString& dir) : Old(qgetenv("PATH")) {
        QDir().mkpath(dir);
        qputenv("PATH", dir.toUtf8());
    }
    // Tests declare the guard after the tree, so PATH is put back before the tree is destroyed.
    ~TPathGuard() { qputenv("PATH", Old); }

private:
    QByteArray Old;
};

// "<root>" and "<path>" stand for the tree's root and the PATH folder.
QString Expand(QString text, const TTestTree& tree) {
    // Rows are built before the test's own tree exists, so they can hold only these marks. Rows
    // add no slash after a mark: "<path>openssl" becomes the tree's path/ folder followed by
    // openssl.
    text.replace("<root>", tree.Root());
    text.replace("<path>", tree.Path("path/"));
    return text;
}

// openssl, sed and curl are asked for through their own functions, and any other name goes to
// LocateTool. For curl only the program is compared here; its arguments have their own test.
QString Locate(const QString& tool) {
    if (tool == "openssl") return GetOpenSSLExe();
    if (tool == "sed") return GetSedExe();
    if (tool == "curl") return GetCurlCommand().Program;
    return LocateTool(tool);
}

} // namespace

class TestLayoutTools : public QObject {
    Q_OBJECT
private slots:
    void Locator_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("inTree");
        QTest::addColumn<bool>("apache"); // Apache's version folder is bin/apache/2.4/
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QStringList>("onPathNotExecutable");
        QTest::addColumn<QString>("expected");
        const QString utils = "bin/tandril/utils/";
        const QString apacheSsl = "bin/apache/2.4/bin/openssl";
        // The openssl rows remove one candidate after another: the program in its own utils
        // folder, Apache's copy, the plain utils file, then PATH. The first and third can't share
        // a tree, because utils/openssl would have to be a folder and a file at once.
        QTest::newRow("openssl: its folder in the tree first")
            << "openssl" << QStringList{utils + "openssl/openssl", apacheSsl} << true
            << QStringList{"openssl"} << QStringList{} << "<root>" + utils + "openssl/openssl";
        QTest::newRow("openssl: Apache's next")
            << "openssl" << QStringList{apacheSsl, utils + "openssl"} << true << QStringList{"openssl"}
            << QStringList{} << "<root>" + apacheSsl;
        // Apache's file is on disk in this row, but no Apache folder is set in the facts, so it
        // has to be passed over for the utils copy.
        QTest::newRow("openssl: Apache's only with Apache")
            << "openssl" << QStringList{apacheSsl, utils + "openssl"} << false << QStringList{}
            << QStringList{} << "<root>" + utils + "openssl";
        QTest::newRow("openssl: the utils copy next")
            << "openssl" << QStringList{utils + "openssl"} << true << QStringList{"openssl"} << QStringList{}
            << "<root>" + utils + "openssl";
        QTest::newRow("openssl: PATH next") << "openssl" << QStringList{} << true << QStringList{"openssl"}
                                            << QStringList{} << "<path>openssl";
        // The README makes utils/openssl a folder. A check for mere existence would accept that
        // folder; the expected result is the program on PATH.
        QTest::newRow("openssl: its folder is not the program")
            << "openssl" << QStringList{utils + "openssl/README"} << false << QStringList{"openssl"}
            << QStringList{} << "<path>openssl";
        // With nothing found the result is still a path, the first candidate, rather than an empty
        // string. A caller can't take a returned path as proof that the program exists.
        QTest::newRow("openssl: none gives the first")
            << "openssl" << QStringList{} << true << QStringList{} << QStringList{}
            << "<root>" + utils + "openssl/openssl";
        QTest::newRow("curl: tree before PATH")
            << "curl" << QStringList{utils + "curl"} << false << QStringList{"curl"} << QStringList{}
            << "<root>" + utils + "curl";
        QTest::newRow("curl: PATH") << "curl" << QStringList{} << false << QStringList{"curl"}
                                    << QStringList{} << "<path>curl";
        // The file on PATH has mode 0644, so it is skipped and the tree's path comes back although
        // no file is there.
        QTest::newRow("curl: PATH needs a program") << "curl" << QStringList{} << false << QStringList{}
                                                    << QStringList{"curl"} << "<root>" + utils + "curl";
        QTest::newRow("sed: tree before PATH")
            << "sed" << QStringList{utils + "sed"} << false << QStringList{"sed"} << QStringList{}
            << "<root>" + utils + "sed";
        QTest::newRow("sed: PATH") << "sed" << QStringList{} << false << QStringList{"sed"} << QStringList{}
                                   << "<path>sed";
        QTest::newRow("7z: none gives the tree's")
            << "7z" << QStringList{} << false << QStringList{} << QStringList{} << "<root>" + utils + "7z";
    }

    void Locator() {
        QFETCH(QString, tool);
        QFETCH(QStringList, inTree);
        QFETCH(bool, apache);
        QFETCH(QStringList, onPath);
        QFETCH(QStringList, onPathNotExecutable);
        QFETCH(QString, expected);
        TTestTree tree;
        TPathGuard path(tree.Path("path"));
        TServiceFactsDouble facts;
        // The facts must name Apache's folder before the lookup. Rows with apache false leave the
        // entry out.
        if (apache) facts.Facts["apache"].Dir = tree.Path("bin/apache/2.4/");
        for (const QString& file : inTree)
            StandIn(tree.Path(file));
        for (const QString& name : onPath)
            StandIn(tree.Path("path/" + name));
        for (const QString& name : onPathNotExecutable)
            StandIn(tree.Path("path/" + name), false);
        QCOMPARE(Locate(tool), Expand(expected, tree));
    }

    void CurlProxyArguments_data() {
        QTest::addColumn<QString>("proxy"); // null: not set
        QTest::addColumn<QStringList>("arguments");
        // A null string means the preference is never written, while the blank row does write one,
        // of spaces only. Both must give no arguments at all, not a "-x" with an empty value.
        QTest::newRow("not set") << QString() << QStringList{};
        QTest::newRow("blank") << "   " << QStringList{};
        QTest::newRow("trimmed") << "  proxy.local:3128  " << QStringList{"-x", "proxy.local:3128"};
        // The semicolon and the blank stay inside one list element, so the value is neither split
        // nor cut short.
        QTest::newRow("one argument, whatever it holds")
            << "p:1; other-command" << QStringList{"-x", "p:1; other-command"};
    }

    void CurlProxyArguments() {
        QFETCH(QString, proxy);
        QFETCH(QStringList, arguments);
        TTestTree tree;
        // isNull, not isEmpty, decides this, so that an empty value could still be written as a
        // preference.
        if (!proxy.isNull()) WritePref("Proxy", proxy);
        QCOMPARE(GetCurlCommand().Arguments, arguments);
    }

    void RealCurlRunsNoProxyCommand() {
        TTestTree tree;
        const QString marker = tree.Path("marker");
        WritePref("Proxy", "; touch " + marker);
        const TToolCommand curl = GetCurlCommand();
        // No PATH guard is used here, so the machine's own curl can be found. The check is needed
        // because a failed lookup also returns a path, the one in the tree.
        QVERIFY2(QFileInfo(curl.Program).isExecutable(), qPrintable(curl.Program)); // Debian's curl on PATH
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(FreePort());

        QProcess run;
        run.setWorkingDirectory(tree.Root());
        // QProcess hands each list element to curl as one argument, so "; touch ..." is only an
        // odd proxy name and curl has to fail. Curl's limit of 10 seconds ends it well before the
        // 20 second wait runs out.
        run.start(curl.Program, curl.Arguments + QStringList{"-s", "--max-time", "10", url});
        QVERIFY(run.waitForFinished(20000));
        QVERIFY(run.exitCode() != 0);
        // This must be checked before the shell run below, which creates the same marker.
        QVERIFY(!QFileInfo::exists(marker));

        // The same line through a shell would have run the proxy's command.
        QProcess shell;
        shell.setWorkingDirectory(tree.Root());
        // The last argument is the proxy value, as the list is "-x" and then the value. The shell
        // ends the curl command at the semicolon and runs touch with the marker and the URL as
        // file names. Its exit code is not checked, since only the marker matters.
        shell.start("/bin/sh",
                    {"-c", curl.Program + " -s --max-time 10 -x " + curl.Arguments.last() + " " + url});
        QVERIFY(shell.waitForFinished(20000));
        QVERIFY(QFileInfo::exists(marker));
    }

    void CurlInAFolderWithABlank() {
        TTestTree tree;
        const QString real = QStandardPaths::findExecutable("curl");
        QVERIFY(!real.isEmpty());
        const QString root = tree.Path("with blank/");
        QDir().mkpath(root + "bin/tandril/utils");
        QVERIFY(QFile::copy(real, root + "bin/tandril/utils/curl"));
        // The root is switched once the copy is in place. Curl is also on PATH, so the comparison
        // of Program below shows that the tree's copy was chosen.
        SetAppDirForTests(root);
        const TToolCommand curl = GetCurlCommand();
        QCOMPARE(curl.Program, root + "bin/tandril/utils/curl");
        QProcess run;
        // The program is passed apart from its arguments, so the blank in its path doesn't split
        // it.
        run.start(curl.Program, curl.Arguments + QStringList{"--version"});
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.readAllStandardOutput().startsWith("curl "));
    }

    void EditorPath_data() {
        QTest::addColumn<QString>("pref"); // null: not set
        QTest::addColumn<QStringList>("inTree");
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logged"); // "" when nothing is logged
        const QString sublime = "bin/sublime/sublime_text";
        QTest::newRow("none") << QString() << QStringList{} << QStringList{} << ""
                              << "";
        QTest::newRow("none, Sublime Text")
            << QString() << QStringList{sublime} << QStringList{} << "<root>" + sublime << "";
        // The name is tried under the root before bin, and both files exist here, so the result
        // shows the order.
        QTest::newRow("trimmed, the root wins")
            << "  myed  " << QStringList{"myed", "bin/myed"} << QStringList{} << "<root>myed"
            << "";
        QTest::newRow("under bin") << "myed" << QStringList{"bin/myed"} << QStringList{"myed"}
                                   << "<root>bin/myed"
                                   << "";
        QTest::newRow("bare name on PATH")
            << "gedit" << QStringList{} << QStringList{"gedit"} << "<path>gedit"
            << "";
        QTest::newRow("relative with a folder")
            << "bin/code/code" << QStringList{"bin/code/code"} << QStringList{} << "<root>bin/code/code"
            << "";
        // A code program is on PATH, but the slash in "x/code" keeps the search inside the tree.
        // The logged path is the last one tried there, under bin.
        QTest::newRow("only a bare name goes to PATH")
            << "x/code" << QStringList{} << QStringList{"code"} << ""
            << "<root>bin/x/code";
        QTest::newRow("no .exe added") << "myed" << QStringList{"bin/myed.exe"} << QStringList{} << ""
                                       << "<root>bin/myed";
        QTest::newRow("absolute") << "<root>opt/ed" << QStringList{"opt/ed", sublime} << QStringList{}
                                  << "<root>opt/ed"
                                  << "";
        QTest::newRow("absolute missing, Sublime Text")
            << "/nonexistent/editor" << QStringList{sublime} << QStringList{} << "<root>" + sublime
            << "/nonexistent/editor";
        QTest::newRow("absolute missing, nothing")
            << "/nonexistent/editor" << QStringList{} << QStringList{} << ""
            << "/nonexistent/editor";
        // The root's bin/sublime exists but is a folder, so the search goes on to bin/bin/sublime,
        // which is missing and gets logged. The result then falls back to Sublime Text.
        QTest::newRow("a folder is no editor") << "bin/sublime" << QStringList{sublime} << QStringList{}
                                               << "<root>" + sublime << "<root>bin/bin/sublime";
        QTest::newRow("missing everywhere") << "nosuch" << QStringList{} << QStringList{} << ""
                                            << "<root>bin/nosuch";
    }

    void EditorPath() {
        QFETCH(QString, pref);
        QFETCH(QStringList, inTree);
        QFETCH(QStringList, onPath);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        TTestTree tree;
        TPathGuard path(tree.Path("path"));
        // The preference is expanded too, since an absolute path inside the tree is known only
        // now.
        if (!pref.isNull()) WritePref("Editor", Expand(pref, tree));
        for (const QString& file : inTree)
            StandIn(tree.Path(file));
        for (const QString& name : onPath)
            StandIn(tree.Path("path/" + name));
        QCOMPARE(GetEditorPath(), Expand(expected, tree));
        const QStringList lines = LogLines(tree);
        // The count is compared first, and a mismatch leaves the test, so lines[0] below exists
        // whenever it is read. Only the end of the line is compared, which leaves whatever
        // precedes the message open.
        QCOMPARE(lines.size(), logged.isEmpty() ? 0 : 1);
        if (!logged.isEmpty())
            QVERIFY2(lines[0].endsWith(": Editor Path does not exist: " + Expand(logged, tree)),
                     qPrintable(lines[0]));
    }

    void EditorName_data() {
        QTest::addColumn<QString>("pref"); // under the root; null: not set
        QTest::addColumn<QStringList>("inTree");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("logs");
        const QString sublime = "bin/sublime/sublime_text";
        QTest::newRow("VS Code") << "bin/code/code" << QStringList{"bin/code/code"} << "Code" << 0;
        QTest::newRow("Sublime Text") << QString() << QStringList{sublime} << "Sublime Text" << 0;
        // The special name needs the exact file name sublime_text. Sublime_Text gets the general
        // rule instead: first letter capital, the rest lower, hence "Sublime_text".
        QTest::newRow("sublime_text in exact case only")
            << "bin/Sublime_Text" << QStringList{"bin/Sublime_Text"} << "Sublime_text" << 0;
        QTest::newRow("Atom's cli") << "opt/atom/resources/cli/atom.sh"
                                    << QStringList{"opt/atom/resources/cli/atom.sh"} << "Atom" << 0;
        QTest::newRow("extension dropped") << "bin/notepad++/notepad++.exe"
                                           << QStringList{"bin/notepad++/notepad++.exe"} << "Notepad++" << 0;
        QTest::newRow("capital first, rest lower")
            << "opt/GEdit.bin" << QStringList{"opt/GEdit.bin"} << "Gedit" << 0;
        QTest::newRow("none") << QString() << QStringList{} << "" << 0;
        // The name comes from the editor that was found, not from the preference: /missing/code
        // gives "Sublime Text", not "Code". One log line shows that asking for the name reports
        // the missing path just once.
        QTest::newRow("missing, logged once")
            << "/missing/code" << QStringList{sublime} << "Sublime Text" << 1;
    }

    void EditorName() {
        QFETCH(QString, pref);
        QFETCH(QStringList, inTree);
        QFETCH(QString, name);
        QFETCH(int, logs);
        TTestTree tree;
        TPathGuard path(tree.Path("path"));
        // The preference is written as it stands, without expanding marks, so these rows use
        // relative paths or one that is missing everywhere.
        if (!pref.isNull()) WritePref("Editor", pref);
        for (const QString& file : inTree)
            StandIn(tree.Path(file));
        QCOMPARE(GetEditorName(), name);
        QCOMPARE(LogLines(tree).size(), logs);
    }
};

// The guiless main needs no display. The moc file is included after it because the Q_OBJECT class
// is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestLayoutTools)
#include "tst_layout_tools.moc"
