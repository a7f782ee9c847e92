/*
 * Turns the machine's interface list into the address and the /24 subnet at which its local
 * network reaches it. One list of addresses per interface comes in, a shared scan picks the first
 * usable IPv4 address, and the two lookups format that same pick, so for one and the same list the
 * subnet contains the address. The asynchronous entry point only calls the injected list function
 * and passes its result on.
 */
#include "core/hosting/local_network_cidr.h"

#include <QNetworkInterface>

namespace kestrune {

namespace {

constexpr int detectedPrefixLength = 24;

bool isLinkLocal(const QHostAddress &address)
{
    if (address.protocol() == QHostAddress::IPv4Protocol)
        return (address.toIPv4Address() & 0xffff0000u) == 0xa9fe0000u; // 169.254.0.0/16
    return address.isLinkLocal();
}

} // namespace

QList<QList<QHostAddress>> systemNetworkInterfaceAddresses()
{
    QList<QList<QHostAddress>> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QList<QHostAddress> addresses;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            addresses.append(entry.ip());
        result.append(addresses);
    }
    return result;
}

QString ipv4Cidr(quint32 address, int prefixLength)
{
    // A prefix out of range is pulled in rather than refused: 40 counts as 32 and keeps the whole
    // address.
    const int prefix = std::clamp(prefixLength, 0, 32);
    // Shifting a 32-bit value by 32 is undefined: a zero prefix masks everything away.
    const quint32 mask = prefix == 0 ? 0u : ~quint32(0) << (32 - prefix);
    return QHostAddress(address & mask).toString() + QLatin1Char('/') + QString::number(prefix);
}

namespace {

std::optional<QHostAddress> firstLanAddress(const QList<QList<QHostAddress>> &interfaces)
{
    for (const QList<QHostAddress> &addresses : interfaces) {
        for (const QHostAddress &address : addresses) {
            if (address.protocol() != QHostAddress::IPv4Protocol || address.isLoopback() ||
                isLinkLocal(address))
                continue;
            return address;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> localSubnetCidr(const QList<QList<QHostAddress>> &interfaces)
{
    const std::optional<QHostAddress> address = firstLanAddress(interfaces);
    if (!address)
        return std::nullopt;
    return ipv4Cidr(address->toIPv4Address(), detectedPrefixLength);
}

std::optional<QString> localLanAddress(const QList<QList<QHostAddress>> &interfaces)
{
    const std::optional<QHostAddress> address = firstLanAddress(interfaces);
    if (!address)
        return std::nullopt;
    return address->toString();
}

QCoro::Task<std::optional<QString>> detectLocalSubnetCidr(NetworkInterfaceAddresses interfaces)
{
    // Listing the interfaces is a quick local query; it needs no worker thread.
    co_return localSubnetCidr(interfaces());
}

} // namespace kestrune
