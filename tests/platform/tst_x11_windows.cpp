/*
 * Runs the window search, restore and activation routines against a private X server and checks
 * the outcome by reading window properties and the input focus back. One connection makes the
 * windows, and the other calls the routines and sends requests to the window manager. The server
 * and windows are created once and shared by the tests, and openbox is started by the first test
 * that needs it. Order therefore matters: the test without a window manager has to run before
 * those that start one. Requests take effect asynchronously, so most checks poll until the
 * expected state shows.
 */
#include "platform/x11_windows.h"
#include "tests/support/test_tree.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The window routines against a real X server (Xvfb) and a real window
// manager (openbox), both from Debian's packages. The titled windows belong
// to a second connection, as a terminal's would belong to another program.

namespace {

// Interns the name, creating the atom if the server does not know it yet, at the cost of a round
// trip. An error gives XCB_ATOM_NONE. The caller owns xcb replies and releases them with free,
// which accepts null.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Reads at most 1024 values of 32 bits. The value length is in bytes, hence the division by 4:
// three window ids are 12 bytes and give 3 entries. A missing property, one of another type and a
// window that is gone all give an empty list.
std::vector<uint32_t> Values(xcb_connection_t* c, xcb_window_t w, const char* property, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, Atom(c, property), type, 0, 1024), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool Holds(const std::vector<uint32_t>& list, uint32_t value) {
    for (uint32_t v : list)
        if (v == value) return true;
    return false;
}

} // namespace

class TestX11Windows : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    QProcess Xvfb, Openbox;
    QString Display;
    xcb_connection_t* Us = nullptr;    // the caller, as Tandril
    xcb_connection_t* Owner = nullptr; // the program whose windows these are
    xcb_window_t Root = 0;
    // Ids of the three lasting windows, 0 until DisplayUp has made them.
    xcb_window_t Terminal = 0, Procfile = 0, Long = 0;

    // An empty netName leaves _NET_WM_NAME unset, so that only WM_NAME can supply the title. The
    // id is chosen on the client side and is valid as a number at once, but the final flush only
    // sends the requests; a caller on the other connection has to wait until the window can be
    // seen.
    void MakeWindow(xcb_window_t& w, const QByteArray& netName, const QByteArray& wmName) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Owner)).data;
        w = xcb_generate_id(Owner);
        xcb_create_window(Owner, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (!netName.isEmpty())
            xcb_change_property(Owner, XCB_PROP_MODE_REPLACE, w, Atom(Owner, "_NET_WM_NAME"),
                                Atom(Owner, "UTF8_STRING"), 8, uint32_t(netName.size()), netName.constData());
        xcb_change_property(Owner, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(wmName.size()), wmName.constData());
        xcb_map_window(Owner, w);
        xcb_flush(Owner);
    }

    // Starts Xvfb and makes the windows once; false when that cannot be had.
    bool DisplayUp() {
        if (Us) return true;
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return false;
        Tree = std::make_unique<TTestTree>();
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor, here standard output, once it is ready. Parallel runs thus do not fight over
        // a fixed number.
        Xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QByteArray number;
        // The number counts as complete only with its newline; a partial read of "12" could
        // otherwise be taken for display 1.
        while (!number.contains('\n') && Xvfb.waitForReadyRead(10000))
            number += Xvfb.readAllStandardOutput();
        if (!number.contains('\n')) return false;
        Display = ":" + QString::fromLatin1(number.trimmed());
        Us = xcb_connect(Display.toLatin1().constData(), nullptr);
        Owner = xcb_connect(Display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(Us) || xcb_connection_has_error(Owner)) return false;
        Root = xcb_setup_roots_iterator(xcb_get_setup(Us)).data->root;
        // The two names differ on purpose: finding this window by "Tandril Terminal" shows that
        // _NET_WM_NAME goes before WM_NAME.
        MakeWindow(Terminal, "Tandril Terminal", "ignored while _NET_WM_NAME is there");
        MakeWindow(Procfile, QByteArray(), "Procfile web");
        MakeWindow(Long, QByteArray(300, 'x'), QByteArray(300, 'x'));
        return true;
    }

    // The windows were mapped before openbox started, so it has to adopt them. Only when all three
    // are in the root's _NET_CLIENT_LIST is it ready for requests about them; up to 10 seconds are
    // allowed for that.
    bool WindowManagerUp() {
        if (!DisplayUp()) return false;
        if (Openbox.state() == QProcess::Running) return true;
        if (QStandardPaths::findExecutable("openbox").isEmpty()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", Display);
        // Points openbox's cache into the test tree instead of the user's home.
        env.insert("XDG_CACHE_HOME", Tree->Path("home/.cache"));
        Openbox.setProcessEnvironment(env);
        Openbox.start("openbox", {"--sm-disable"});
        return QTest::qWaitFor(
            [&] {
                const std::vector<uint32_t> clients = Values(Us, Root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
                return Holds(clients, Terminal) && Holds(clients, Procfile) && Holds(clients, Long);
            },
            10000);
    }

    // Sends a request in the form that ICCCM and EWMH prescribe: the event names the window w but
    // goes to the root, with the substructure masks through which the window manager receives it.
    // A message of format 32 has room for five values, so data must not hold more; those not given
    // stay 0 because the event is zero-initialised.
    void Ask(xcb_window_t w, const char* type, std::initializer_list<uint32_t> data) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = Atom(Us, type);
        int i = 0;
        for (uint32_t d : data)
            event.data.data32[i++] = d;
        xcb_send_event(Us, 0, Root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(Us);
    }

    // Under load openbox can drop an iconify request that arrives while it is
    // still settling an earlier change, so the request is repeated until the
    // window is iconic.
    bool MinimiseAndWait(xcb_window_t w) {
        // 40 tries of 250 ms each, so about 10 seconds before giving up.
        for (int i = 0; i < 40; ++i) {
            // 3 is IconicState in ICCCM.
            Ask(w, "WM_CHANGE_STATE", {3});
            if (QTest::qWaitFor([&] { return Minimised(w); }, 250)) return true;
        }
        return false;
    }

    // WM_STATE is both the property's name and its type, and its first value is the state. A
    // window without the property is neither minimised nor normal, so this is not the opposite of
    // Normal.
    bool Minimised(xcb_window_t w) {
        const std::vector<uint32_t> state = Values(Us, w, "WM_STATE", Atom(Us, "WM_STATE"));
        return !state.empty() && state[0] == 3;
    }
    // 1 is NormalState, which says nothing about being maximised; the tests check that separately.
    bool Normal(xcb_window_t w) {
        const std::vector<uint32_t> state = Values(Us, w, "WM_STATE", Atom(Us, "WM_STATE"));
        return !state.empty() && state[0] == 1;
    }
    // Both directions must be set; a window maximised only in height or only in width does not
    // count.
    bool Maximised(xcb_window_t w) {
        const std::vector<uint32_t> states = Values(Us, w, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return Holds(states, Atom(Us, "_NET_WM_STATE_MAXIMIZED_VERT")) &&
               Holds(states, Atom(Us, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    }
    // The first value is the action, 1 to add and 0 to remove. The two atoms after it change in
    // one message, so there is no half-maximised step between, and the closing 2 marks the request
    // as a direct user action.
    void SetMaximised(xcb_window_t w, bool on) {
        Ask(w, "_NET_WM_STATE",
            {on ? 1u : 0u, Atom(Us, "_NET_WM_STATE_MAXIMIZED_VERT"), Atom(Us, "_NET_WM_STATE_MAXIMIZED_HORZ"),
             2});
    }
    // Gives 0 both when the property is missing and when it names no window.
    xcb_window_t Active() {
        const std::vector<uint32_t> active = Values(Us, Root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return active.empty() ? 0 : active[0];
    }

private slots:
    void NoConnectionAnswersNothing() {
        // Offscreen and Wayland give no xcb connection.
        QCOMPARE(FindWindowByTitle(nullptr, "Tandril Terminal", true), TWindowId(0));
        QVERIFY(!RestoreWindow(nullptr, 0x400001, true));
        QVERIFY(!ForceForegroundWindow(nullptr, 0x400001));
    }

    // Qt Test runs the slots in the order they are declared, so this one has to stay ahead of
    // those that call WindowManagerUp, as openbox keeps running once started.
    void FindsWindowWithoutWindowManager() {
        if (!DisplayUp()) QSKIP("Xvfb is missing or did not start (Debian package xvfb)");
        // The windows come from the other connection and were only flushed, so the first search
        // may be too early for them.
        QVERIFY(QTest::qWaitFor([&] { return FindWindowByTitle(Us, "tandril terminal", true) != 0; }, 5000));
        QCOMPARE(FindWindowByTitle(Us, "tandril terminal", true), Terminal);
        QCOMPARE(FindWindowByTitle(Us, "file w", false), Procfile);
        // Nobody to ask: the window is raised and given the focus directly.
        QVERIFY(ForceForegroundWindow(Us, Procfile));
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(Us, xcb_get_input_focus(Us), nullptr);
        QVERIFY(focus);
        // Copied out so that the reply can be freed before the comparison, which returns from the
        // test when it fails.
        const xcb_window_t focused = focus->focus;
        std::free(focus);
        QCOMPARE(focused, Procfile);
    }

    // An exact search needs the whole title but ignores case, while a search for a part respects
    // case. The third column names a window instead of giving its id, since ids exist only once
    // the server is up; empty means that nothing may be found.
    void FindTable_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<QString>("found");
        QTest::newRow("exact, other case") << "tandril TERMINAL" << true << "terminal";
        QTest::newRow("exact needs the whole title") << "Tandril" << true << "";
        QTest::newRow("contains, with case") << "Terminal" << false << "terminal";
        QTest::newRow("contains, other case") << "terminal" << false << "";
        QTest::newRow("WM_NAME without _NET_WM_NAME") << "Procfile web" << true << "procfile";
        QTest::newRow("contains in WM_NAME") << "file w" << false << "procfile";
        // The window's title has 300 characters but is compared by its first 255. A search for 255
        // therefore equals it, while 256 is longer than what is compared.
        QTest::newRow("title cut at 255") << QString(255, 'x') << true << "long";
        QTest::newRow("beyond 255 never equals") << QString(256, 'x') << true << "";
        // An empty string is contained in every title, so without a rule of its own this search
        // would hit some window.
        QTest::newRow("empty title") << "" << false << "";
        QTest::newRow("no such window") << "Nope" << false << "";
    }
    void FindTable() {
        QFETCH(QString, title);
        QFETCH(bool, exact);
        QFETCH(QString, found);
        if (!WindowManagerUp())
            QSKIP("Xvfb or openbox is missing or did not start (Debian packages xvfb, openbox)");
        const TWindowId expected = found == "terminal"   ? Terminal
                                   : found == "procfile" ? Procfile
                                   : found == "long"     ? Long
                                                         : 0;
        QCOMPARE(FindWindowByTitle(Us, title, exact), expected);
    }

    // With placement a maximised window stays maximised. Without it the outcome depends on the
    // start: a minimised window comes back as it was before, maximised included, while one that is
    // maximised and not minimised is brought down to normal size.
    void RestoreTable_data() {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("usePlacement");
        QTest::addColumn<bool>("maximisedAfter");
        QTest::newRow("minimised, with placement") << false << true << true << false;
        QTest::newRow("minimised maximised, with placement") << true << true << true << true;
        QTest::newRow("minimised maximised, without") << true << true << false << true;
        QTest::newRow("maximised, with placement") << true << false << true << true;
        QTest::newRow("maximised, without") << true << false << false << false;
    }
    void RestoreTable() {
        QFETCH(bool, maximised);
        QFETCH(bool, minimised);
        QFETCH(bool, usePlacement);
        QFETCH(bool, maximisedAfter);
        if (!WindowManagerUp())
            QSKIP("Xvfb or openbox is missing or did not start (Debian packages xvfb, openbox)");
        // The owner maps its window again (ICCCM), so no row depends on the last.
        xcb_map_window(Owner, Terminal);
        xcb_flush(Owner);
        SetMaximised(Terminal, maximised);
        // The starting state must have settled before the window is minimised or restored;
        // otherwise a late change could be mistaken for the effect of RestoreWindow.
        QVERIFY(QTest::qWaitFor([&] { return Normal(Terminal) && Maximised(Terminal) == maximised; }, 5000));
        if (minimised) {
            QVERIFY(MinimiseAndWait(Terminal));
        }
        QVERIFY(RestoreWindow(Us, Terminal, usePlacement));
        QVERIFY(
            QTest::qWaitFor([&] { return Normal(Terminal) && Maximised(Terminal) == maximisedAfter; }, 5000));
        // Settled: nothing changes a moment later.
        QTest::qWait(100);
        QVERIFY(Normal(Terminal));
        QCOMPARE(Maximised(Terminal), maximisedAfter);
    }

    void ForceForegroundActivates() {
        if (!WindowManagerUp())
            QSKIP("Xvfb or openbox is missing or did not start (Debian packages xvfb, openbox)");
        QVERIFY(ForceForegroundWindow(Us, Procfile));
        // Read without any waiting, so ForceForegroundWindow may return true only once the window
        // manager has made the window active.
        QCOMPARE(Active(), Procfile);
        QVERIFY(ForceForegroundWindow(Us, Terminal));
        QCOMPARE(Active(), Terminal);
        // The window is active already, so no change will follow; the call has to notice this and
        // return within 100 ms rather than wait for one.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ForceForegroundWindow(Us, Terminal));
        QVERIFY(clock.elapsed() < 100);

        // The Procfile runner's order: restore a minimised console, then raise it.
        QVERIFY(MinimiseAndWait(Procfile));
        QVERIFY(RestoreWindow(Us, Procfile, false));
        QVERIFY(ForceForegroundWindow(Us, Procfile));
        QCOMPARE(Active(), Procfile);
        QVERIFY(Normal(Procfile));
    }

    void GoneWindowAnswersFalse() {
        if (!WindowManagerUp())
            QSKIP("Xvfb or openbox is missing or did not start (Debian packages xvfb, openbox)");
        xcb_window_t gone = 0;
        MakeWindow(gone, "Gone soon", "Gone soon");
        // The window must have been found once, or the later result of 0 could just mean that it
        // had not appeared yet.
        QVERIFY(QTest::qWaitFor([&] { return FindWindowByTitle(Us, "Gone soon", true) == gone; }, 5000));
        xcb_destroy_window(Owner, gone);
        xcb_flush(Owner);
        // The destroy request travels on the other connection, so its effect is awaited before the
        // stale id is tried.
        QVERIFY(QTest::qWaitFor([&] { return FindWindowByTitle(Us, "Gone soon", true) == 0; }, 5000));
        QVERIFY(!RestoreWindow(Us, gone, true));
        QVERIFY(!ForceForegroundWindow(Us, gone));
    }

    // The connections close first, then openbox ends, and the server it depends on goes last. Also
    // runs when the tests were skipped, hence the checks for null connections and for processes
    // that never started.
    void cleanupTestCase() {
        if (Owner) xcb_disconnect(Owner);
        if (Us) xcb_disconnect(Us);
        for (QProcess* p : {&Openbox, &Xvfb}) {
            // A process gets 5 seconds to end on SIGTERM before it is killed, and is then waited
            // for again so that it is reaped.
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestX11Windows)
#include "tst_x11_windows.moc"
