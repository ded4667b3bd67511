/*
 * Tests whether a local TCP port is taken and chooses the address under which other devices can
 * reach this machine. Interface data is first copied from Qt into plain records; the finder then
 * works only on those records and on the sysfs root it was given, so it can also run on made-up
 * interfaces and directories. The free GetLanIp joins the two halves, using the real "/sys" and
 * the stored preference.
 */
#include "core/network.h"

#include "core/settings.h"
#include "platform/port_probe.h"

#include <QFileInfo>
#include <QNetworkInterface>

#include <algorithm>

QString LanIp;

bool IsPortInUse(quint16 port) {
    const bool onAny = BindFailsInUse(QHostAddress(QHostAddress::AnyIPv4), port);
    const bool onLoopback = BindFailsInUse(QHostAddress(QHostAddress::LocalHost), port);
    return onAny || onLoopback;
}

QList<TNetInterface> SystemNetInterfaces() {
    QList<TNetInterface> list;
    for (const QNetworkInterface& netIf : QNetworkInterface::allInterfaces()) {
        TNetInterface item;
        item.Name = netIf.name();
        item.Up = netIf.flags().testFlag(QNetworkInterface::IsUp);
        item.Running = netIf.flags().testFlag(QNetworkInterface::IsRunning);
        item.Loopback = netIf.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& entry : netIf.addressEntries())
            item.Addresses << entry.ip();
        list << item;
    }
    return list;
}

namespace {

bool IsCandidate(const TNetInterface& netIf) {
    // An enabled interface without a link, such as one with its cable unplugged, is up but not
    // running and is left out.
    return netIf.Up && netIf.Running && !netIf.Loopback;
}

bool IsIpv4(const QHostAddress& address) {
    return address.protocol() == QHostAddress::IPv4Protocol;
}

// A loopback address is never an answer: no other device could reach it.
QList<QHostAddress> Usable(const QList<QHostAddress>& addresses) {
    QList<QHostAddress> list;
    for (const QHostAddress& address : addresses)
        if (!address.isNull() && !address.isLoopback()) list << address;
    return list;
}

// Dotted text; an IPv6 address without its "%scope" suffix.
QString AddressText(QHostAddress address) {
    address.setScopeId(QString());
    return address.toString();
}

} // namespace

TLanIpFinder::TLanIpFinder(const QString& sysfsRoot, const QList<TNetInterface>& interfaces)
    : SysfsRoot(sysfsRoot), Interfaces(interfaces) {}

QString TLanIpFinder::GetLanIp(bool checkPhysical) const {
    if (checkPhysical) {
        const QString address = GetLanIpByPhysicalAdapters();
        if (!address.isEmpty()) return address;
    }
    return GetFirstLanIp();
}

QString TLanIpFinder::GetLanIpByPhysicalAdapters() const {
    QString result;
    for (const TNetInterface& netIf : Interfaces) {
        if (!IsCandidate(netIf)) continue;
        const QList<QHostAddress> addresses = Usable(netIf.Addresses);
        // An interface without a usable address is skipped before the sysfs lookup and leaves an
        // earlier result in place. The test also guarantees that last() below has an element.
        if (addresses.isEmpty() || !IsPhysical(netIf.Name)) continue;
        auto ipv4 = std::find_if(addresses.begin(), addresses.end(), IsIpv4);
        // No break follows: when eth0 and then wlan0 are both physical, the address of wlan0
        // overwrites that of eth0.
        result = AddressText(ipv4 != addresses.end() ? *ipv4 : addresses.last());
    }
    return result;
}

QString TLanIpFinder::GetFirstLanIp() const {
    for (const TNetInterface& netIf : Interfaces) {
        if (!IsCandidate(netIf)) continue;
        for (const QHostAddress& address : Usable(netIf.Addresses))
            if (IsIpv4(address)) return AddressText(address);
    }
    return QString();
}

bool TLanIpFinder::IsPhysical(const QString& name) const {
    // canonicalFilePath follows the symlink and gives "" for a missing path. A bridge such as
    // docker0 resolves to /sys/devices/virtual/net/docker0, a PCI card to a path outside that
    // directory.
    const QString entry = QFileInfo(SysfsRoot + QStringLiteral("/class/net/") + name).canonicalFilePath();
    if (entry.isEmpty()) return false;
    const QString virtualDevices =
        QFileInfo(SysfsRoot + QStringLiteral("/devices/virtual")).canonicalFilePath();
    // The added '/' keeps a sibling directory whose name merely begins with "virtual" from
    // matching. Without a virtual directory, an interface that has an entry counts as physical.
    return virtualDevices.isEmpty() || !entry.startsWith(virtualDevices + '/');
}

QString GetLanIp() {
    const bool checkPhysical = ReadPrefBool(QStringLiteral("CheckVirtualBox"), false);
    return TLanIpFinder(QStringLiteral("/sys"), SystemNetInterfaces()).GetLanIp(checkPhysical);
}
