// The network categories and the devices that hang off them: adapters, routes, connections,
// shares, open files, printers and logical drives.

#include "host/system_info/system_info_fillers.h"

#include "base/net/adapter_enumerator.h"
#include "base/net/connection_table.h"
#include "base/net/open_files_enumerator.h"
#include "base/net/route_enumerator.h"
#include "base/win/drive_enumerator.h"
#include "base/win/net_share_enumerator.h"
#include "base/win/printer_enumerator.h"
#include "proto/system_info.pb.h"

namespace host {

namespace {

namespace si = proto::system_info;

// Appends the rows of one protocol's table to the shared connection list. The list is created
// inside the loop, so a system without connections gets no block at all. The snapshot is passed in
// because the table needs it to put a process name on each row.
void addConnections(Reply* system_info, base::ConnectionTable::Protocol protocol,
                    const base::ProcessSnapshot& processes, const Root& root)
{
    // The protocol is tested once here, and the flag then steers both the label and the fields
    // that only TCP has.
    const bool tcp = protocol == base::ConnectionTable::Protocol::TCP;
    for (base::ConnectionTable table(protocol, processes, root); !table.isAtEnd(); table.advance())
    {
        // The row is a reference into the table's current position, so its values are copied into
        // the message before the loop advances.
        const base::ConnectionTable::Row& row = table.row();
        si::Connections_Connection* connection = system_info->mutable_connections()->add_connection();
        connection->set_process_name(table.processName());
        connection->set_protocol(tcp ? "TCP" : "UDP");
        connection->set_local_address(row.local_address);
        connection->set_local_port(row.local_port);
        // UDP rows leave the remote end and the state unset: a UDP socket need not have a peer,
        // and the states named here are those of TCP.
        if (tcp)
        {
            connection->set_remote_address(row.remote_address);
            connection->set_remote_port(row.remote_port);
            connection->set_state(base::tcpStateToString(row.state));
        }
    }
}

} // namespace

// Copies each adapter found under root, with its addresses, gateways and DNS servers as nested
// lists. The adapters block appears with the first adapter, so an empty result adds nothing to the
// reply.
void fillNetworkAdapters(Reply* system_info, const Root& root)
{
    base::AdapterEnumerator enumerator(root);
    for (const base::AdapterEnumerator::Adapter& entry : enumerator.adapters())
    {
        si::NetworkAdapters_Adapter* adapter = system_info->mutable_network_adapters()->add_adapter();
        // Two names are carried over: the description becomes the adapter name and the system's
        // own interface name becomes the connection name.
        adapter->set_adapter_name(entry.description);
        adapter->set_connection_name(entry.name);
        // The numeric interface type is sent as text, so the reader of the report needs no table
        // of types.
        adapter->set_iface(base::AdapterEnumerator::ianaTypeName(entry.iana_type));
        adapter->set_speed(entry.speed);
        adapter->set_mac(entry.mac);
        adapter->set_dhcp_enabled(entry.dhcp_enabled);
        // A DHCP server is listed only if DHCP is on and the server is known. An adapter with DHCP
        // but no known server therefore has the flag set and an empty list.
        if (entry.dhcp_enabled && !entry.dhcp_server.empty())
            adapter->add_dhcp(entry.dhcp_server);
        for (const std::string& gateway : entry.gateways)
            adapter->add_gateway(gateway);
        for (const base::AdapterEnumerator::Address& entry_address : entry.addresses)
        {
            // The address and its mask travel together in one entry, which keeps each mask tied to
            // its own address when an adapter has several.
            si::NetworkAdapters_Adapter_Address* address = adapter->add_address();
            address->set_ip(entry_address.ip);
            address->set_mask(entry_address.mask);
        }
        for (const std::string& dns : entry.dns)
            adapter->add_dns(dns);
    }
}

// Copies the routing table in the order in which the enumerator gives it. With no routes the loop
// never runs and the block is not created.
void fillRoutes(Reply* system_info, const Root& root)
{
    base::RouteEnumerator enumerator(root);
    for (const base::RouteEnumerator::Route& entry : enumerator.routes())
    {
        si::Routes_Route* route = system_info->mutable_routes()->add_route();
        route->set_destonation(entry.destination);
        route->set_mask(entry.mask);
        route->set_gateway(entry.gateway);
        route->set_metric(entry.metric);
    }
}

void fillConnections(Reply* system_info, const Root& root)
{
    // One look at the processes serves both tables.
    const base::ProcessSnapshot processes(root);
    // TCP comes first and UDP is appended to the same list, so the protocol text is what tells the
    // rows apart. Taking a new snapshot for the second table would repeat the work and could show
    // a different set of processes.
    addConnections(system_info, base::ConnectionTable::Protocol::TCP, processes, root);
    addConnections(system_info, base::ConnectionTable::Protocol::UDP, processes, root);
}

// Walks the shares with a cursor and adds one entry for each. The current entry is fetched anew on
// every turn, as advance() moves the enumerator on.
void fillNetworkShares(Reply* system_info, const Root& root)
{
    for (base::win::NetShareEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        const base::win::NetShareEnumerator::Share& entry = enumerator.share();
        si::NetworkShares_Share* share = system_info->mutable_network_shares()->add_share();
        share->set_name(entry.name);
        share->set_description(entry.description);
        // The type is turned into text here; the numbers for current and maximum uses are passed
        // on as they are.
        share->set_type(base::win::NetShareEnumerator::typeName(entry.type));
        share->set_local_path(entry.local_path);
        share->set_current_uses(entry.current_uses);
        share->set_max_uses(entry.max_uses);
    }
}

// Lists the open files that the enumerator finds under root, each with its user, its lock count
// and its path. As with the shares, the block exists only if there is at least one entry.
void fillOpenFiles(Reply* system_info, const Root& root)
{
    for (base::OpenFilesEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        const base::OpenFilesEnumerator::OpenFile& entry = enumerator.file();
        si::OpenFiles_OpenFile* file = system_info->mutable_open_files()->add_open_file();
        file->set_id(entry.id);
        file->set_user_name(entry.user_name);
        file->set_lock_count(entry.lock_count);
        file->set_file_path(entry.file_path);
    }
}

// Lists the printers of the running system. Unlike its neighbours it cannot be pointed at another
// tree, because the printer enumerator takes no root. For any root other than "/" it returns
// before asking and leaves the reply untouched, so a test never picks up the printers of the
// machine it runs on.
void fillPrinters(Reply* system_info, const Root& root)
{
    // The print server is asked over its socket; a fixture tree has none.
    if (root != "/")
        return;

    for (base::win::PrinterEnumerator enumerator; !enumerator.isAtEnd(); enumerator.advance())
    {
        const base::win::PrinterEnumerator::Printer& entry = enumerator.printer();
        si::Printers_Printer* printer = system_info->mutable_printers()->add_printer();
        printer->set_name(entry.name);
        // The trailing underscore comes from the protobuf generator, since "default" is a C++
        // keyword.
        printer->set_default_(entry.is_default);
        printer->set_shared(entry.shared);
        printer->set_port(entry.port);
        printer->set_driver(entry.driver);
        printer->set_jobs_count(entry.jobs_count);
        printer->set_share_name(entry.share_name);
    }
}

// Adds one entry for each drive with its path, file system and sizes. The values are read through
// the accessors of the current drive before the enumerator moves on.
void fillLogicalDrives(Reply* system_info, const Root& root)
{
    for (base::win::DriveEnumerator enumerator(root); !enumerator.isAtEnd(); enumerator.advance())
    {
        const base::win::DriveEnumerator::DriveInfo& info = enumerator.driveInfo();
        si::LogicalDrives_Drive* drive = system_info->mutable_logical_drives()->add_drive();
        drive->set_path(info.path());
        drive->set_file_system(info.fileSystem());
        drive->set_total_size(info.totalSize());
        drive->set_free_size(info.freeSize());
    }
}

} // namespace host
