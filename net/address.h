// How another computer is named ("tavri://" host and port), the name this
// program tells its peers, which ports it uses, and the small IPv4 UDP socket
// that LAN discovery runs on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NetCancel;

// The host text after "tavri://" (host, or host ":" port); false when the
// prefix is missing (host untouched) or nothing follows it.
bool NetHostFromAddress(const std::string& address, std::string& host);

// Splits "host", "host:port", "[v6]" or "[v6]:port"; a bare text with two or
// more colons is an IPv6 host without port. port 0: the text names none.
bool NetSplitHostPort(const std::string& text, std::string& host, int& port);

// "Tavri " and the version text: peers see it in greetings and discovery
// answers; only shown, never parsed.
std::string AgentName();

// 7777, 7778, 7779: tried in this order by servers and clients.
std::vector<int> NetDefaultPorts();

// The server's port list from the settings text ("auto", empty or one port).
// On a bad text the defaults stay in ports and error says so.
bool NetPortsFromSetting(const std::string& setting, std::vector<int>& ports, std::string& error);

// Directed broadcast addresses of the usable IPv4 interfaces, then
// 255.255.255.255.
std::vector<std::string> NetBroadcastAddresses();

// One IPv4 UDP socket bound to every local address. Held by value and owned:
// not copyable, closed by its destructor.
class NetUdp {
public:
    NetUdp() = default;
    ~NetUdp() { close(); }
    NetUdp(const NetUdp&) = delete;
    NetUdp& operator=(const NetUdp&) = delete;

    // Binds the port (0: any free one). No address reuse, so a port in use
    // cannot be shared.
    bool open(int port, bool broadcast, std::string& error);
    // One datagram to a dotted IPv4 address; no name is resolved.
    bool sendTo(const std::string& address, int port, const std::string& data);
    // One datagram within the time-out, cut to its first 2048 bytes; false at
    // once when the cancel is cancelled.
    bool receive(int timeoutMs, std::string& data, std::string& senderAddress, int& senderPort,
                 const NetCancel* cancel = nullptr);
    void close();

    int64_t fd = -1;
    int port = 0;
};
