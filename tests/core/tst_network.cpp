/*
 * Tests two questions about the network: whether a TCP port is taken, and which address the
 * machine has on its local network. The port tests bring real sockets into a known state, such as
 * listening, waiting after a close or refused for lack of rights, and then ask IsPortInUse. The
 * address tests give TLanIpFinder a made-up interface list and a fixture folder, so their results
 * do not hang on the machine; the last test asks the real machine and checks only what must hold
 * anywhere.
 */
#include "core/network.h"
#include "core/settings.h"
#include "tests/support/test_tree.h"

#include <QFile>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// Lets a whole interface list be one column of the LanIp table.
Q_DECLARE_METATYPE(QList<TNetInterface>)

namespace {

// A plain socket the test holds, closed when it goes.
class TSocket {
public:
    // A failure leaves Fd at -1 without raising, for instance where the family is not supported,
    // so users have to check Fd or the result of Listen. SOCK_CLOEXEC keeps the socket from being
    // inherited by started programs.
    explicit TSocket(int family) : Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~TSocket() { Close(); }
    // A copy would close the same descriptor a second time.
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    void Close() {
        if (Fd >= 0) ::close(Fd);
        // Makes a second Close harmless. The destructor runs after an explicit Close, and by then
        // the number may belong to another open file.
        Fd = -1;
    }
    // The options used here act on binding, so they have to be set before Bind.
    void SetOption(int level, int name, int value) { ::setsockopt(Fd, level, name, &value, sizeof value); }
    // Binds family's address text at port; 0 on success, else errno.
    int Bind(const char* address, quint16 port) {
        // Large enough for both families and zeroed, so the fields not set below, such as the IPv6
        // scope, are 0.
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (strchr(address, ':')) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            inet_pton(AF_INET6, address, &in6->sin6_addr);
            size = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            inet_pton(AF_INET, address, &in4->sin_addr);
            size = sizeof *in4;
        }
        // The error number is handed back rather than a bool, so that tests can tell EADDRINUSE
        // (taken) from EACCES (not allowed).
        return ::bind(Fd, reinterpret_cast<sockaddr*>(&storage), size) == 0 ? 0 : errno;
    }
    quint16 Port() const {
        // After a bind to port 0 the system has picked the port, and this is how the test learns
        // it. It needs an open descriptor, so it has to be asked before Close.
        sockaddr_storage storage{};
        socklen_t size = sizeof storage;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&storage), &size);
        return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    int Fd;
};

// A listener as the servers make one: address reuse on, then listen.
bool Listen(TSocket& socket, const char* address, quint16 port = 0) {
    if (socket.Fd < 0) return false;
    socket.SetOption(SOL_SOCKET, SO_REUSEADDR, 1);
    // listen runs only after a successful bind; on an unbound socket it would take a port of the
    // system's choice and hide the failure.
    return socket.Bind(address, port) == 0 && ::listen(socket.Fd, 8) == 0;
}

// Local ports of the sockets in /proc/net/tcp and tcp6, with their state.
QList<QPair<quint16, int>> ProcTcpSockets() {
    QList<QPair<quint16, int>> list;
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile proc(file);
        if (!proc.open(QIODevice::ReadOnly)) continue;
        // The first line holds the column titles.
        proc.readLine();
        for (const QByteArray& line : proc.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4) continue;
            // Address, port and state are hexadecimal. A local address of 0100007F:1F90 gives the
            // port 0x1F90 = 8080; the state is the fourth field.
            list.append(
                {quint16(fields[1].split(':').last().toUInt(nullptr, 16)), fields[3].toInt(nullptr, 16)});
        }
    }
    return list;
}

bool InTimeWait(quint16 port) {
    // The kernel's number for the TIME_WAIT state, shown as 06 in the table.
    constexpr int TimeWait = 6;
    return ProcTcpSockets().contains({port, TimeWait});
}

// Loopback follows from the name lo alone, not from the addresses. That lets a row give eth0 a
// loopback address without marking the interface itself as loopback.
TNetInterface If(const QString& name, const QStringList& addresses, bool up = true, bool running = true) {
    TNetInterface netIf;
    netIf.Name = name;
    netIf.Up = up;
    netIf.Running = running;
    netIf.Loopback = name == "lo";
    for (const QString& address : addresses)
        netIf.Addresses << QHostAddress(address);
    return netIf;
}

TNetInterface Lo() {
    return If("lo", {"127.0.0.1", "::1"});
}

QString FixtureSysfs() {
    // The two literals are joined at compile time, so the build has to define TANDRIL_SOURCE_DIR
    // as a quoted string.
    return QStringLiteral(TANDRIL_SOURCE_DIR "/tests/core/fixtures/network/sys");
}

} // namespace

class TestNetwork : public QObject {
    Q_OBJECT
private slots:
    void HeldPortIsInUse_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("address");
        QTest::newRow("127.0.0.1 only") << int(AF_INET) << "127.0.0.1";
        QTest::newRow("0.0.0.0") << int(AF_INET) << "0.0.0.0";
        QTest::newRow("[::] dual stack") << int(AF_INET6) << "::";
    }
    void HeldPortIsInUse() {
        QFETCH(int, family);
        QFETCH(QString, address);
        TSocket listener(family);
        if (family == AF_INET6) {
            if (listener.Fd < 0) QSKIP("no IPv6 here");
            // Whether an IPv6 socket also takes IPv4 depends on a system setting, so dual stack is
            // asked for explicitly, and before the bind.
            listener.SetOption(IPPROTO_IPV6, IPV6_V6ONLY, 0);
        }
        QVERIFY(Listen(listener, qPrintable(address)));
        QVERIFY(IsPortInUse(listener.Port()));
    }

    void FreePortIsFreeAndStaysFree() {
        const quint16 port = quint16(FreePort());
        QVERIFY(!IsPortInUse(port));
        // Without address reuse, so any socket the test left bound would refuse these.
        for (const char* address : {"0.0.0.0", "127.0.0.1"}) {
            // Each socket is closed at the end of its round; if the first one lived on, the second
            // bind would clash with it.
            TSocket after(AF_INET);
            QCOMPARE(after.Bind(address, port), 0);
            QCOMPARE(::listen(after.Fd, 1), 0);
        }
    }

    void PortInTimeWaitIsFree() {
        TSocket listener(AF_INET);
        QVERIFY(Listen(listener, "127.0.0.1"));
        // Read now, because the listener is closed before the port is needed again.
        const quint16 port = listener.Port();
        {
            TSocket client(AF_INET);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The system completes the connection in the listen queue, so connect returns before
            // accept is called and one thread can play both sides.
            QCOMPARE(::connect(client.Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            const int accepted = ::accept(listener.Fd, nullptr, nullptr);
            QVERIFY(accepted >= 0);
            ::close(accepted); // the server closes first, so its side waits
            char byte;
            // A result of 0 means that the server's close has arrived. Only then may the client
            // close at the end of the block; if it closed first, the wait would fall to its own
            // port instead of the server's.
            QCOMPARE(::read(client.Fd, &byte, 1), ssize_t(0));
        }
        // With the listener gone, nothing but the waiting connection holds the port.
        listener.Close();
        // The state changes in the kernel a moment after the client's close, so it is polled for.
        QTRY_VERIFY(InTimeWait(port));
        TSocket plain(AF_INET);
        QCOMPARE(plain.Bind("127.0.0.1", port), EADDRINUSE); // the port really is held by TIME_WAIT

        QVERIFY(!IsPortInUse(port));
        QTcpServer server;
        // The reason why such a port counts as free: QTcpServer turns on address reuse on Unix and
        // can listen there at once.
        QVERIFY2(server.listen(QHostAddress::AnyIPv4, port), qPrintable(server.errorString()));
    }

    void PrivilegedFreePortIsFree() {
        if (RunningAsRoot()) QSKIP("needs an unprivileged user");
        QFile sysctl("/proc/sys/net/ipv4/ip_unprivileged_port_start");
        // Ports below this value need special rights; 1024 is the usual limit when the setting
        // cannot be read.
        const int start = sysctl.open(QIODevice::ReadOnly) ? sysctl.readAll().trimmed().toInt() : 1024;
        if (start <= 1) QSKIP("every port is unprivileged on this machine");
        QSet<quint16> taken;
        for (const auto& socket : ProcTcpSockets())
            taken.insert(socket.first);
        // Starts just below the limit and goes down past the ports in use: a limit of 1024 starts
        // at 1023, one of 80 at 79.
        quint16 port = quint16(qMin(start, 1024) - 1);
        while (port > 0 && taken.contains(port))
            --port;
        QVERIFY(port > 0);
        TSocket plain(AF_INET);
        // EACCES proves that the port is refused for lack of rights and not because it is taken.
        // IsPortInUse must not confuse the two.
        QCOMPARE(plain.Bind("0.0.0.0", port), EACCES);
        QVERIFY(!IsPortInUse(port));
    }

    void NoSocketMeansFree() {
        TSocket listener(AF_INET);
        QVERIFY(Listen(listener, "127.0.0.1"));
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        // Only the soft limit is lowered, so the process can raise it again without special
        // rights. The listener is opened before that, since it needs a descriptor itself.
        rlimit none = old;
        none.rlim_cur = 0; // no new descriptor, so no socket can be made
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
        // The port really is held, yet the expected answer is free, because nothing could be
        // tried. The answer is stored and the limit restored before the check, so that a failure
        // does not leave later tests without descriptors.
        const bool inUse = IsPortInUse(listener.Port());
        ::setrlimit(RLIMIT_NOFILE, &old);
        QVERIFY(!inUse);
    }

    // CI cannot add network adapters, so the interface list is made up and
    // the fixture folder stands in for /sys (eth0, eth1, wlan0 are devices;
    // lo, br0, docker0, veth1a2b lie under devices/virtual).
    void LanIp_data() {
        // Without the flag the first interface that is up, running and has an IPv4 address outside
        // loopback wins. With it the last physical interface that has an address wins, and the
        // plain search is the fallback.
        QTest::addColumn<bool>("checkVirtualBox");
        QTest::addColumn<QList<TNetInterface>>("interfaces");
        QTest::addColumn<QString>("expected");
        using L = QList<TNetInterface>;
        QTest::newRow("loopback only") << false << L{Lo()} << "";
        QTest::newRow("nothing at all") << true << L{} << "";
        QTest::newRow("lo and eth0") << false << L{Lo(), If("eth0", {"10.0.0.5"})} << "10.0.0.5";
        QTest::newRow("interface down is skipped")
            << false << L{Lo(), If("eth0", {"10.0.0.9"}, false), If("eth1", {"10.0.0.5"})} << "10.0.0.5";
        QTest::newRow("interface not running is skipped")
            << false << L{Lo(), If("eth0", {"10.0.0.9"}, true, false), If("eth1", {"10.0.0.5"})}
            << "10.0.0.5";
        QTest::newRow("IPv6-only interface is passed over")
            << false << L{If("eth0", {"fe80::1%eth0", "2001:db8::5"}), If("eth1", {"10.0.0.5"})}
            << "10.0.0.5";
        QTest::newRow("loopback address on another interface")
            << false << L{If("eth0", {"127.0.1.1", "10.0.0.5"})} << "10.0.0.5";
        // The same list as in the next row; only the flag differs, and with it the answer moves
        // from the bridge to eth0.
        QTest::newRow("bridge first wins without the physical search")
            << false << L{Lo(), If("br0", {"192.168.122.1"}), If("eth0", {"10.0.0.5"})} << "192.168.122.1";
        QTest::newRow("physical: bridge listed first is passed over")
            << true << L{Lo(), If("br0", {"192.168.122.1"}), If("eth0", {"10.0.0.5"})} << "10.0.0.5";
        // Both are physical, and the later one replaces the earlier result.
        QTest::newRow("physical: two interfaces, the second")
            << true << L{Lo(), If("eth0", {"10.0.0.5"}), If("wlan0", {"192.168.1.7"})} << "192.168.1.7";
        QTest::newRow("physical: bridge, docker and veth never chosen")
            << true
            << L{If("eth0", {"10.0.0.5"}), If("br0", {"192.168.122.1"}), If("docker0", {"172.17.0.1"}),
                 If("veth1a2b", {"169.254.3.3"})}
            << "10.0.0.5";
        QTest::newRow("physical: first IPv4 of the interface")
            << true << L{If("eth0", {"fe80::1%eth0", "10.0.0.5", "10.0.0.6"})} << "10.0.0.5";
        // The plain search passes over an interface like this one. The physical search falls back
        // to the last address listed, so the link-local one with its scope is not chosen here.
        QTest::newRow("physical: IPv6 only gives its last entry")
            << true << L{Lo(), If("eth0", {"fe80::1%eth0", "2001:db8::5"})} << "2001:db8::5";
        // An interface that yields nothing must not wipe out the address found before it.
        QTest::newRow("physical: later interface without addresses is skipped")
            << true << L{If("eth0", {"10.0.0.5"}), If("eth1", {})} << "10.0.0.5";
        QTest::newRow("physical: later interface down is skipped")
            << true << L{If("eth0", {"10.0.0.5"}), If("eth1", {"192.168.1.7"}, false)} << "10.0.0.5";
        QTest::newRow("physical: interface unknown to sysfs is not physical")
            << true << L{If("eth0", {"10.0.0.5"}), If("ghost0", {"10.9.9.9"})} << "10.0.0.5";
        // Neither bridge nor docker0 is a device in the fixture, so the plain search runs after
        // all and takes br0, the first that is not loopback.
        QTest::newRow("physical: none found, first interface after all")
            << true << L{Lo(), If("br0", {"192.168.122.1"}), If("docker0", {"172.17.0.1"})}
            << "192.168.122.1";
    }
    void LanIp() {
        QFETCH(bool, checkVirtualBox);
        QFETCH(QList<TNetInterface>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(TLanIpFinder(FixtureSysfs(), interfaces).GetLanIp(checkVirtualBox), expected);
    }

    void PhysicalInterfacesOfTheFixture() {
        // The interface list is empty because IsPhysical goes by the folder alone. A name missing
        // there, such as ghost0, is not physical.
        const TLanIpFinder finder(FixtureSysfs(), {});
        for (const char* name : {"eth0", "eth1", "wlan0"})
            QVERIFY2(finder.IsPhysical(name), name);
        for (const char* name : {"lo", "br0", "docker0", "veth1a2b", "ghost0"})
            QVERIFY2(!finder.IsPhysical(name), name);
    }

    void RealMachineNeverGivesLoopback_data() {
        QTest::addColumn<bool>("checkVirtualBox");
        QTest::newRow("plain") << false;
        QTest::newRow("CheckVirtualBox") << true;
    }
    void RealMachineNeverGivesLoopback() {
        QFETCH(bool, checkVirtualBox);
        TTestTree tree;
        // GetLanIp takes no flag, so the choice of search is made through the stored setting,
        // which needs the tree to be there first.
        WritePrefBool("CheckVirtualBox", checkVirtualBox);
        const QString ip = GetLanIp();
        // A machine without a network has no address to give, and that is a valid result.
        if (ip.isEmpty()) return;
        const QHostAddress address(ip);
        QVERIFY2(!address.isNull(), qPrintable(ip));
        QVERIFY2(!address.isLoopback() && !ip.startsWith("127."), qPrintable(ip));
        // A percent sign would mean an IPv6 scope such as %eth0, which has no place in an address
        // handed to others.
        QVERIFY2(!ip.contains('%'), qPrintable(ip));
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
