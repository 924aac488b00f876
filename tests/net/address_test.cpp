// Addresses of computers, port lists, broadcast targets and the UDP socket.
#include "net/address.h"
#include "net/discovery.h"
#include "tests/net/netns_support.h"

#include <gtest/gtest.h>

TEST(Address, HostFromAddress) {
    struct Case {
        std::string address;
        bool ok;
        std::string host;
    } cases[] = {
        {"tavri://", false, ""},
        {"tavri://rechner", true, "rechner"},
        {"tavri://rechner:7778", true, "rechner:7778"},
        {"rechner", false, "vorher"},
        {"TAVRI://rechner", false, "vorher"},
    };
    for (const auto& c : cases) {
        std::string host = "vorher";
        EXPECT_EQ(NetHostFromAddress(c.address, host), c.ok) << c.address;
        EXPECT_EQ(host, c.host) << c.address;
    }
}

// Port 0 in a result means that no port was given, so a written ":0" is refused. 4294967297 is
// 2^32 + 1 and would pass as port 1 if it wrapped in 32 bits. Without brackets, text with several
// colons is an IPv6 address as a whole: "fe80::1:2" keeps its ":2" and has port 0. An empty port
// is accepted after a bracket, as in "[fe80::1]:", but not in "rechner:".
TEST(Address, SplitHostPort) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"rechner", true, "rechner", 0},
        {"rechner:7778", true, "rechner", 7778},
        {"192.168.1.20:1", true, "192.168.1.20", 1},
        {"rechner:65535", true, "rechner", 65535},
        {"rechner:0", false, "", 0},
        {"rechner:65536", false, "", 0},
        {"rechner:77a", false, "", 0},
        {"rechner:", false, "", 0},
        {":7777", false, "", 0},
        {"", false, "", 0},
        {"rechner:4294967297", false, "", 0},
        {"rechner:-1", false, "", 0},
        {"[::1]:7779", true, "::1", 7779},
        {"[fe80::1]", true, "fe80::1", 0},
        {"[fe80::1]:", true, "fe80::1", 0},
        {"[::1]x", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:7777", false, "", 0},
        {"::1", true, "::1", 0},
        {"fe80::1:2", true, "fe80::1:2", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        // No row expects -5, so a success that forgets to set the port shows up.
        int port = -5;
        bool ok = NetSplitHostPort(c.text, host, port);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The outputs count only after a success; what a refused call leaves in them is not pinned
        // here.
        if (ok && c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// Blanks are dropped even between digits, so "7 7 8 0" is 7780. Length counts as well as value:
// "00080" is 80, but the six digits of "000080" are refused.
TEST(Address, PortsFromSetting) {
    const std::vector<int> defaults = {7777, 7778, 7779};
    struct Case {
        std::string setting;
        bool ok;
        std::vector<int> ports;
    } cases[] = {
        {"", true, defaults},     {"auto", true, defaults},   {"AUTO", true, defaults},    {" \tAuto ", true, defaults},
        {" 7778 ", true, {7778}}, {"7 7 8 0", true, {7780}},  {"65535", true, {65535}},    {"00080", true, {80}},
        {"0", false, defaults},   {"70000", false, defaults}, {"123456", false, defaults}, {"000080", false, defaults},
        {"x", false, defaults},   {"-1", false, defaults},
    };
    for (const auto& c : cases) {
        // The preset entry must be gone afterwards: the list is replaced, not extended, and a
        // refused setting still yields the default ports.
        std::vector<int> ports = {1};
        std::string err;
        EXPECT_EQ(NetPortsFromSetting(c.setting, ports, err), c.ok) << c.setting;
        EXPECT_EQ(ports, c.ports) << c.setting;
        if (!c.ok) {
            EXPECT_EQ(err, "Port=" + c.setting + " ungültig, auto (7777-7779)");
        }
    }
    EXPECT_EQ(NetDefaultPorts(), defaults);
}

TEST(Address, FoundHostShowsThePortOnlyWhenNotTheFirstDefault) {
    NetFound f;
    f.address = "192.168.1.20";
    f.port = 7777;
    EXPECT_EQ(f.host(), "192.168.1.20");
    f.port = 7778;
    EXPECT_EQ(f.host(), "192.168.1.20:7778");
}

TEST(Address, BroadcastAddressesOfUsableInterfaces) {
    // Outside a namespace the test only hands over to RunInNamespace; the expectations hold just
    // for the interfaces set up there.
    if (!InNetNamespace())
        return RunInNamespace(
            "ip link add lan0 type veth peer name lan0p && ip addr add 192.168.1.10/24 brd + dev lan0 && "
            "ip link set lan0 up && ip link add lan1 type veth peer name lan1p && "
            "ip addr add 10.1.2.3/31 dev lan1 && ip link set lan1 up && "
            "ip link add lan2 type veth peer name lan2p && ip addr add 172.16.5.5/16 dev lan2 && "
            "ip addr add 172.16.9.9/16 dev lan2 && ip link set lan2 up && "
            "ip link add off0 type veth peer name off0p && ip addr add 10.9.9.9/24 dev off0");
    // lan1 has no host bits to spare, off0 is down, loopback never counts;
    // the two addresses of lan2 share one broadcast address.
    std::vector<std::string> expected = {"192.168.1.255", "172.16.255.255", "255.255.255.255"};
    EXPECT_EQ(NetBroadcastAddresses(), expected);
}

TEST(Address, OnlyTheLimitedBroadcastWithoutInterfaces) {
    if (!InNetNamespace()) return RunInNamespace("");
    EXPECT_EQ(NetBroadcastAddresses(), std::vector<std::string>{"255.255.255.255"});
}

TEST(Udp, DatagramsAreCutAndSentOnlyToDottedAddresses) {
    // The socket binds every local address.
    if (!InNetNamespace()) return RunInNamespace("");
    NetUdp a, b;
    std::string err;
    // Port 0 lets the system choose a free port, which the socket then reports in its port field.
    ASSERT_TRUE(a.open(0, false, err)) << err;
    ASSERT_TRUE(b.open(0, false, err)) << err;
    EXPECT_GT(a.port, 0);
    NetUdp taken;
    EXPECT_FALSE(taken.open(a.port, false, err));
    EXPECT_EQ(err, "UDP-Port " + std::to_string(a.port) + " belegt");
    EXPECT_EQ(taken.fd, -1);

    std::string big(3000, 'y');
    // The differing first byte shows that the cut keeps the front: of 3000 bytes the first 2048
    // arrive.
    big[0] = 'A';
    ASSERT_TRUE(b.sendTo("127.0.0.1", a.port, big));
    std::string data, from;
    int fromPort = 0;
    ASSERT_TRUE(a.receive(2000, data, from, fromPort));
    EXPECT_EQ(data, big.substr(0, 2048));
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, b.port);

    EXPECT_FALSE(b.sendTo("localhost", a.port, "x"));
    EXPECT_FALSE(b.sendTo("::1", a.port, "x"));
    // Neither refused call may have sent anything, so this short wait has to run out empty.
    EXPECT_FALSE(a.receive(50, data, from, fromPort));
    b.close();
    EXPECT_FALSE(b.sendTo("127.0.0.1", a.port, "x"));
    EXPECT_EQ(b.port, 0);
}
