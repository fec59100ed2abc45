/*
 * Tests the connection table together with the route and adapter enumerators. Most cases feed
 * fixed text or a temporary directory tree to the code, so their results do not depend on the
 * machine. Two touch the running system: one looks for a socket it has just opened, the other
 * expects the loopback address of the host. The hexadecimal addresses in the samples are written
 * as a little-endian kernel prints them.
 */
#include "base/net/connection_table.h"

#include "base/files/scoped_temp_dir.h"
#include "base/net/adapter_enumerator.h"
#include "base/net/route_enumerator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base {

TEST(ConnectionTableTest, ParsesTheKernelTables)
{
    // Rows 0 to 2 are well formed. Row 3 has too few columns, and row 4 has a "G" among its
    // address digits, so three rows are left.
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:1B8A 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1\n"
        "   1: 0100007F:945F 0A01A8C0:01BB 01 00000000:00000000 00:00000000 00000000  1000        0 12 1\n"
        "   2: 0100007F:945F 0A01A8C0:01BB 06 00000000:00000000 00:00000000 00000000  1000        0 0 1\n"
        "   3: garbage\n"
        "   4: 0100007G:945F 0A01A8C0:01BB 06 00000000:00000000 00:00000000 00000000  1000        0 0 1\n";
    const std::vector<ConnectionTable::Row> rows = ConnectionTable::parse(tcp, false, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].local_address, "0.0.0.0");
    // 0x1B8A is 4096 + 11 * 256 + 8 * 16 + 10 = 7050.
    EXPECT_EQ(rows[0].local_port, 7050);
    EXPECT_EQ(rows[0].remote_address, "0.0.0.0");
    EXPECT_EQ(rows[0].remote_port, 0);
    EXPECT_EQ(tcpStateToString(rows[0].state), "LISTENING");
    EXPECT_EQ(rows[0].inode, 11u);
    EXPECT_EQ(rows[1].local_address, "127.0.0.1");
    // "0A01A8C0" is stored as the bytes C0 A8 01 0A, which read 192.168.1.10.
    EXPECT_EQ(rows[1].remote_address, "192.168.1.10");
    EXPECT_EQ(rows[1].remote_port, 443);
    EXPECT_EQ(tcpStateToString(rows[1].state), "ESTABLISHED");
    EXPECT_EQ(tcpStateToString(rows[2].state), "TIME_WAIT");

    // An IPv6 address is four words, each swapped by itself: the last, "01000000", becomes 00 00
    // 00 01, which makes the address ::1.
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:1B8A 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 21 1\n";
    const std::vector<ConnectionTable::Row> rows6 = ConnectionTable::parse(tcp6, true, true);
    ASSERT_EQ(rows6.size(), 1u);
    EXPECT_EQ(rows6[0].local_address, "::1");
    EXPECT_EQ(rows6[0].remote_address, "::");

    const std::string udp =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  1: 3500007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0 31 2 0 0\n";
    const std::vector<ConnectionTable::Row> udp_rows = ConnectionTable::parse(udp, false, false);
    ASSERT_EQ(udp_rows.size(), 1u);
    EXPECT_EQ(udp_rows[0].local_address, "127.0.0.53");
    EXPECT_EQ(udp_rows[0].local_port, 53);
    EXPECT_EQ(udp_rows[0].remote_address, "");
    EXPECT_EQ(udp_rows[0].state, 0u);
}

TEST(ConnectionTableTest, TcpStateTexts)
{
    // The position in the array is the state number, so 0 and 13 test the values just outside the
    // range 1 to 12.
    const char* names[] = { "UNKNOWN", "CLOSED", "LISTENING", "SYN_SENT", "SYN_RCVD", "ESTABLISHED",
                            "FIN_WAIT1", "FIN_WAIT2", "CLOSE_WAIT", "CLOSING", "LAST_ACK",
                            "TIME_WAIT", "DELETE_TCB", "UNKNOWN" };
    for (uint32_t state = 0; state < std::size(names); ++state)
        EXPECT_EQ(tcpStateToString(state), names[state]) << state;
}

// Runs against the live tables and needs the test program to be called "base_net_unittests", since
// that process name is expected below.
TEST(ConnectionTableTest, FindsItsOwnListeningSocket)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port is left at 0, so the kernel picks a free one and getsockname() has to tell which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t port = ntohs(address.sin_port);

    // Taken after the socket is open, because a snapshot from before could not link it to this
    // process. It is declared outside the loop since the table refers to it.
    const ProcessSnapshot processes;
    bool found = false;
    for (ConnectionTable table(ConnectionTable::Protocol::TCP, processes); !table.isAtEnd(); table.advance())
    {
        // Other programs have rows here too; port and address together single out the test's own
        // socket.
        if (table.row().local_port != port || table.localAddress() != "127.0.0.1")
            continue;
        found = true;
        EXPECT_EQ(table.row().pid, static_cast<uint32_t>(getpid()));
        EXPECT_EQ(table.processName(), "base_net_unittests");
        EXPECT_EQ(tcpStateToString(table.row().state), "LISTENING");
    }
    EXPECT_TRUE(found);
    close(fd);
}

TEST(RouteEnumeratorTest, Parse)
{
    const std::vector<RouteEnumerator::Route> routes = RouteEnumerator::parse(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\tZZ\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "short line\n");
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].destination, "0.0.0.0");
    EXPECT_EQ(routes[0].mask, "0.0.0.0");
    EXPECT_EQ(routes[0].gateway, "192.0.2.1");
    EXPECT_EQ(routes[0].metric, 100u);
    EXPECT_TRUE(routes[0].flags & RouteEnumerator::kFlagGateway);
    EXPECT_EQ(routes[1].destination, "192.0.2.0");
    EXPECT_EQ(routes[1].mask, "255.255.255.0");
    EXPECT_FALSE(routes[1].flags & RouteEnumerator::kFlagGateway);
}

TEST(AdapterEnumeratorTest, Texts)
{
    EXPECT_EQ(AdapterEnumerator::macText("52:54:00:ab:cd:ef"), "52-54-00-AB-CD-EF");
    // Longer hardware addresses are cut to their first six bytes.
    EXPECT_EQ(AdapterEnumerator::macText("52:54:00:ab:cd:ef:01:02"), "52-54-00-AB-CD-EF");
    EXPECT_EQ(AdapterEnumerator::macText("00:00:00:00:00:00"), "");
    EXPECT_EQ(AdapterEnumerator::macText(""), "");
    EXPECT_EQ(AdapterEnumerator::macText("52:54:00"), "");
    EXPECT_EQ(AdapterEnumerator::macText("zz:54:00:ab:cd:ef"), "");

    // Ethernet appears twice because the wireless flag changes its result. ARPHRD_INFINIBAND has
    // no case of its own and stands for the types that end up as "Other".
    struct { int arphrd; bool wireless; const char* text; } const types[] = {
        { ARPHRD_ETHER, false, "Ethernet" }, { ARPHRD_ETHER, true, "IEEE 802.11 Wireless" },
        { ARPHRD_LOOPBACK, false, "Software Lookback" }, { ARPHRD_PPP, false, "PPP" },
        { ARPHRD_NONE, false, "Tunnel type encapsulation" }, { ARPHRD_SIT, false, "Tunnel type encapsulation" },
        { ARPHRD_IEEE1394, false, "IEEE 1394 Firewire" }, { ARPHRD_INFINIBAND, false, "Other" },
    };
    for (const auto& test : types)
    {
        EXPECT_EQ(AdapterEnumerator::ianaTypeName(AdapterEnumerator::ianaType(test.arphrd, test.wireless)),
                  test.text) << test.arphrd;
    }
    // 53 is a number that ianaType() does not return, so there is no text for it.
    EXPECT_EQ(AdapterEnumerator::ianaTypeName(53), "");
}

// Builds a small system tree in a temporary directory and runs the enumerator on it, with one
// interface per case: eth0 has a lease found by index, eth1 one from dhclient, eth2 none, and lo
// is the loopback.
TEST(AdapterEnumeratorTest, DhcpLeasesAndNameServers)
{
    ScopedTempDir dir;
    const std::filesystem::path& root = dir.path();
    auto write = [&](const std::string& relative, const std::string& text)
    {
        std::filesystem::create_directories((root / relative).parent_path());
        FILE* file = fopen((root / relative).c_str(), "w");
        // Inside the lambda a failed ASSERT leaves just the lambda, so the test body would go on
        // after it.
        ASSERT_NE(file, nullptr);
        fputs(text.c_str(), file);
        fclose(file);
    };
    // The type files hold the kernel's device types: 1 is ARPHRD_ETHER and 772 is ARPHRD_LOOPBACK.
    write("sys/class/net/eth0/type", "1\n");
    write("sys/class/net/eth0/ifindex", "2\n");
    write("sys/class/net/eth1/type", "1\n");
    write("sys/class/net/eth1/ifindex", "3\n");
    write("sys/class/net/eth2/type", "1\n");
    write("sys/class/net/eth2/speed", "-1\n");
    write("sys/class/net/eth1/speed", "10000\n");
    write("sys/class/net/lo/type", "772\n");
    write("sys/class/net/lo/address", "00:00:00:00:00:00\n");
    // The file name 2 has to equal the ifindex written for eth0 above; that is what links the
    // lease to it.
    write("run/systemd/netif/leases/2", "# This is private data.\nADDRESS=192.0.2.5\nSERVER_ADDRESS=192.0.2.1\n");
    write("var/lib/dhcp/dhclient.eth1.leases",
          "lease {\n  interface \"eth1\";\n  option dhcp-server-identifier 10.0.0.1;\n}\n"
          "lease {\n  interface \"eth1\";\n  option dhcp-server-identifier 10.0.0.2;\n}\n");
    // The tree has no systemd-resolved file, so this one is used as the fallback. The
    // commented-out server must not show up in the result.
    write("etc/resolv.conf", "nameserver 9.9.9.9\nnameserver 2620:fe::fe\n# nameserver 1.1.1.1\n");

    const AdapterEnumerator enumerator(root);
    const std::vector<AdapterEnumerator::Adapter>& adapters = enumerator.adapters();
    // The checks below go by position and so rely on the entries being listed as eth0, eth1, eth2,
    // lo.
    ASSERT_EQ(adapters.size(), 4u);
    EXPECT_EQ(adapters[0].name, "eth0");
    EXPECT_TRUE(adapters[0].dhcp_enabled);
    EXPECT_EQ(adapters[0].dhcp_server, "192.0.2.1");
    EXPECT_EQ(adapters[0].dns, (std::vector<std::string>{ "9.9.9.9", "2620:fe::fe" }));
    EXPECT_TRUE(adapters[1].dhcp_enabled);
    EXPECT_EQ(adapters[1].dhcp_server, "10.0.0.2");
    // 10000 megabits per second times 1000000, a value that does not fit in 32 bits.
    EXPECT_EQ(adapters[1].speed, 10000000000u);
    EXPECT_FALSE(adapters[2].dhcp_enabled);
    // An unknown link speed is 0.
    EXPECT_EQ(adapters[2].speed, 0u);
    EXPECT_EQ(adapters[3].name, "lo");
    EXPECT_EQ(adapters[3].description, "Software Loopback Interface");
    EXPECT_EQ(adapters[3].mac, "");
    EXPECT_TRUE(adapters[3].dns.empty());
    // The loopback's address comes from the running system.
    ASSERT_FALSE(adapters[3].addresses.empty());
    EXPECT_EQ(adapters[3].addresses[0].ip, "127.0.0.1");
}

} // namespace base
