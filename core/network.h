#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// The machine's LAN address as the main window last computed it ("" when none).
extern QString LanIp;

// True when a program holds the TCP port on 0.0.0.0 or on 127.0.0.1. Nothing
// listens and nothing connects: two test binds, both closed at once. A port
// in TIME_WAIT, or one below 1024 that this user may not bind, is not in use.
bool IsPortInUse(quint16 port);

// One network interface as the LAN-address search sees it.
struct TNetInterface {
    QString Name;
    bool Up = false;
    bool Running = false;
    bool Loopback = false;
    QList<QHostAddress> Addresses; // in the system's order
};

// The interfaces of this machine, in QNetworkInterface order.
QList<TNetInterface> SystemNetInterfaces();

// Finds the LAN address among the given interfaces; sysfsRoot ("/sys") tells
// physical interfaces from virtual ones (bridges, veth, docker0, vboxnet).
class TLanIpFinder {
public:
    TLanIpFinder(const QString& sysfsRoot, const QList<TNetInterface>& interfaces);

    // With checkPhysical, the physical interfaces are searched first; then, or
    // when they give nothing, the first IPv4 address of any interface that is
    // up, running and not loopback. "" when there is none.
    QString GetLanIp(bool checkPhysical) const;
    // Among physical interfaces that are up and running: each one's first IPv4
    // address, or its last address when it has IPv6 only; the last such
    // interface wins.
    QString GetLanIpByPhysicalAdapters() const;
    QString GetFirstLanIp() const;
    // /sys/class/net/<name> exists and does not resolve into /sys/devices/virtual/.
    bool IsPhysical(const QString& name) const;

private:
    QString SysfsRoot;
    QList<TNetInterface> Interfaces;
};

// The LAN address of this machine; the preference "CheckVirtualBox" turns the
// physical-interface search on.
QString GetLanIp();
