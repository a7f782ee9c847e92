#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

/// The addresses of the machine's network interfaces: one list per interface, in the order
/// the system gives them.
using NetworkInterfaceAddresses = std::function<QList<QList<QHostAddress>>()>;

/// The system's interfaces (QNetworkInterface), loopback interfaces left out.
QList<QList<QHostAddress>> systemNetworkInterfaceAddresses();

/// The address masked to the prefix (0 to 32) in CIDR form: 192.168.1.37 and 24 give
/// "192.168.1.0/24".
QString ipv4Cidr(quint32 address, int prefixLength);

/// The subnet of the first IPv4 address that is neither loopback nor link-local, going
/// through the interfaces and their addresses in order, with the prefix 24 (the interface
/// list gives none); none when there is no such address.
std::optional<QString> localSubnetCidr(const QList<QList<QHostAddress>> &interfaces);

/// The first IPv4 address that is neither loopback nor link-local, by the same rule as
/// localSubnetCidr: the address other devices of the LAN reach this machine at.
std::optional<QString> localLanAddress(const QList<QList<QHostAddress>> &interfaces);

/// The machine's own subnet in CIDR form. The interface list is injectable so that tests
/// never depend on the machine's network.
QCoro::Task<std::optional<QString>>
detectLocalSubnetCidr(NetworkInterfaceAddresses interfaces = systemNetworkInterfaceAddresses);

} // namespace kestrune
