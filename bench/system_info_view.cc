// The system-information viewer: filling the busiest pages (1,000 event rows, 10,000 connections,
// 2,000 services, sorting on) and the HTML export of a 10,000-row tree, against bare Qt work of
// the same size: the same rows added to a plain unsorted tree, and the same cells written by a bare
// XML writer from a prepared list.

#include "client/ui/sys_info_widget_connections.h"
#include "client/ui/sys_info_widget_event_logs.h"
#include "client/ui/sys_info_widget_services.h"
#include "client/ui/tree_to_html.h"
#include "proto/system_info_constants.h"

#include <QApplication>
#include <QTreeWidget>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

namespace si = proto::system_info;

constexpr int kEvents = 1000;
constexpr int kConnections = 10000;
constexpr int kServices = 2000;

// One page of a larger log: 1000 events are added while the total claims 250000.
si::SystemInfo eventLogs()
{
    si::SystemInfo reply;
    reply.mutable_footer()->set_category(si::kEventLogs);
    si::EventLogs* logs = reply.mutable_event_logs();
    logs->set_type(si::EventLogs::TYPE_SYSTEM);
    logs->set_total_records(250000);
    for (int i = 0; i < kEvents; ++i)
    {
        si::EventLogs::Event* event = logs->add_event();
        // Times run backwards in steps of 37 seconds, from 1700000000 down to 1699963037 for the
        // last event. The cast keeps the arithmetic in 64 bits.
        event->set_time(1700000000 - static_cast<uint64_t>(i) * 37);
        // A remainder of zero picks the warning, so rows 0, 3, 6 and so on, 334 of the 1000, are
        // warnings.
        event->set_level(i % 3 ? si::EventLogs::Event::LEVEL_INFORMATION : si::EventLogs::Event::LEVEL_WARNING);
        event->set_category(std::to_string(i % 7));
        event->set_event_id(static_cast<uint32_t>(i * 13 % 5000));
        event->set_source("systemd");
        event->set_description("Started session " + std::to_string(i) + " of user alice.");
    }
    return reply;
}

si::SystemInfo connections()
{
    si::SystemInfo reply;
    reply.mutable_footer()->set_category(si::kConnections);
    for (int i = 0; i < kConnections; ++i)
    {
        si::Connections::Connection* c = reply.mutable_connections()->add_connection();
        c->set_process_name("process-" + std::to_string(i % 97));
        c->set_protocol(i % 2 ? "TCP" : "UDP");
        // The index is split into two octets, so every row gets its own address: i = 9999 gives
        // 10.0.39.15. That holds up to 65536 rows.
        c->set_local_address("10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
        // Ports run from 1024 to 11023; a much larger kConnections would pass the 65535 limit of
        // real ports.
        c->set_local_port(static_cast<uint32_t>(1024 + i));
        c->set_remote_address("192.0.2." + std::to_string(i % 256));
        c->set_remote_port(static_cast<uint32_t>(i % 3 ? 443 : 0));
        c->set_state("ESTABLISHED");
    }
    return reply;
}

si::SystemInfo services()
{
    si::SystemInfo reply;
    reply.mutable_footer()->set_category(si::kServices);
    for (int i = 0; i < kServices; ++i)
    {
        si::Services::Service* s = reply.mutable_services()->add_service();
        s->set_name("unit-" + std::to_string(i) + ".service");
        // 7919 shares no factor with 2000, so each number appears exactly once but out of order:
        // 0, 1919, 1838 and so on. A sort by display name therefore has real work to do, while the
        // unit names above follow the index.
        s->set_display_name("Unit " + std::to_string((i * 7919) % kServices));
        s->set_description("A service of the fixture computer");
        // Both enums are filled by number, 0 to 7 here and 0 to 5 for the startup type, so
        // renumbering either one changes what the rows show.
        s->set_status(static_cast<si::Services::Service::Status>(i % 8));
        s->set_startup_type(static_cast<si::Services::Service::StartupType>(i % 6));
        s->set_start_name("root");
        s->set_binary_path("/usr/lib/unit-" + std::to_string(i));
    }
    return reply;
}

// Page needs a constructor taking a parent, setSystemInfo() and treeWidget(). A single page serves
// all passes, so every pass after the first hands the reply to a page that has been filled before.
// The caller builds the reply before the loop starts, which keeps that work out of the timing.
template <class Page>
void fillPage(benchmark::State& state, const si::SystemInfo& reply)
{
    Page page(nullptr);
    for (auto _ : state)
    {
        page.setSystemInfo(reply);
        benchmark::DoNotOptimize(page.treeWidget()->topLevelItemCount());
    }
    // Read after the loop, so it shows the rows the page holds after the last pass, to check
    // against the number put into the reply.
    state.counters["rows"] = page.treeWidget()->topLevelItemCount();
}

void BM_FillEventLogs(benchmark::State& state) { fillPage<client::SysInfoWidgetEventLogs>(state, eventLogs()); }
void BM_FillConnections(benchmark::State& state) { fillPage<client::SysInfoWidgetConnections>(state, connections()); }
void BM_FillServices(benchmark::State& state) { fillPage<client::SysInfoWidgetServices>(state, services()); }

// The bare baseline of the fills: 10,000 rows of seven texts into a tree that does not sort.
void BM_BareTreeFill(benchmark::State& state)
{
    const si::SystemInfo reply = connections();
    QTreeWidget tree;
    tree.setColumnCount(7);
    for (auto _ : state)
    {
        // Deletes the rows of the previous pass, so the tree does not grow from pass to pass; this
        // deletion is part of the measured time.
        tree.clear();
        QList<QTreeWidgetItem*> items;
        for (const auto& c : reply.connections().connection())
        {
            items.append(new QTreeWidgetItem(QStringList{
                QString::fromStdString(c.process_name()), QString::fromStdString(c.protocol()),
                QString::fromStdString(c.local_address()), QString::number(c.local_port()),
                QString::fromStdString(c.remote_address()), QString::number(c.remote_port()),
                QString::fromStdString(c.state()) }));
        }
        // The items are made without a parent and added in one call. The tree then owns them, and
        // either the next clear() or its destructor frees them.
        tree.addTopLevelItems(items);
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
}

// The page is filled once before the loop, so only the conversion to HTML is timed.
void BM_HtmlExport(benchmark::State& state)
{
    client::SysInfoWidgetConnections page(nullptr);
    page.setSystemInfo(connections());
    size_t bytes = 0;
    for (auto _ : state)
    {
        const QString html = client::treeToHtml(page.treeWidget());
        // QString::size() counts UTF-16 units, not bytes, which is why the counter is called
        // "chars".
        bytes = static_cast<size_t>(html.size());
        benchmark::DoNotOptimize(html.data());
    }
    // Counting each row as an item makes the report show rows per second, comparable with
    // BM_BareXmlWrite.
    state.SetItemsProcessed(state.iterations() * kConnections);
    state.counters["chars"] = static_cast<double>(bytes);
}

// The bare baseline of the export: the same cells from a prepared list, written as plain rows.
void BM_BareXmlWrite(benchmark::State& state)
{
    // Takes the texts from the same kind of page as the export and copies them before timing
    // starts, so the loop below measures writing without reading from the tree.
    client::SysInfoWidgetConnections page(nullptr);
    page.setSystemInfo(connections());
    std::vector<QStringList> rows;
    for (int i = 0; i < page.treeWidget()->topLevelItemCount(); ++i)
    {
        QTreeWidgetItem* item = page.treeWidget()->topLevelItem(i);
        QStringList cells;
        for (int column = 0; column < 7; ++column)
            cells.append(item->text(column));
        rows.push_back(cells);
    }

    for (auto _ : state)
    {
        // A new string for each pass; the writer appends, so a shared one would keep growing.
        QString html;
        QXmlStreamWriter writer(&html);
        writer.writeStartElement(QStringLiteral("table"));
        for (const QStringList& cells : rows)
        {
            writer.writeStartElement(QStringLiteral("tr"));
            for (const QString& cell : cells)
                writer.writeTextElement(QStringLiteral("td"), cell);
            writer.writeEndElement();
        }
        writer.writeEndElement();
        benchmark::DoNotOptimize(html.data());
    }
    state.SetItemsProcessed(state.iterations() * kConnections);
}

// Benchmarks run in the order they are registered, which prints each baseline ahead of the runs it
// is compared with.
BENCHMARK(BM_BareTreeFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillEventLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillConnections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillServices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareXmlWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlExport)->Unit(benchmark::kMillisecond);

} // namespace

// Written out instead of BENCHMARK_MAIN() because widgets can be created only while a QApplication
// exists, and the benchmarks create them.
int main(int argc, char** argv)
{
    // Must come before the QApplication constructor, which chooses the platform plugin. The final
    // 0 keeps a value already set in the environment, so the pages can still be shown on a real
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Takes argc by reference and removes the Qt options it knows, leaving the others for the
    // benchmark library.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
