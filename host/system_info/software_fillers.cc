// The software categories: drivers, services, event logs, applications, licences.

#include "host/system_info/system_info_fillers.h"

#include "base/applications_reader.h"
#include "base/licenses_reader.h"
#include "base/win/event_enumerator.h"
#include "base/win/service_enumerator.h"
#include "proto/system_info.pb.h"

namespace host {

namespace {

namespace si = proto::system_info;
using base::win::ServiceEnumerator;

// The report's status numbers, shared by services and drivers.
uint32_t statusOf(ServiceEnumerator::State state)
{
    // Each number must match the value of the same state in both the driver and the service
    // enumeration of the report, because the callers cast the result without a check. Changing one
    // number here would silently change the meaning of both lists. A state not named here gives 0.
    switch (state)
    {
        case ServiceEnumerator::STATE_CONTINUE_PENDING: return 1;
        case ServiceEnumerator::STATE_PAUSE_PENDING: return 2;
        case ServiceEnumerator::STATE_PAUSED: return 3;
        case ServiceEnumerator::STATE_RUNNING: return 4;
        case ServiceEnumerator::STATE_START_PENDING: return 5;
        case ServiceEnumerator::STATE_STOP_PENDING: return 6;
        case ServiceEnumerator::STATE_STOPPED: return 7;
        default: return 0;
    }
}

uint32_t startupTypeOf(ServiceEnumerator::StartType start_type)
{
    // The same arrangement for the start types: the numbers are cast to the driver and the service
    // enumeration alike, and 0 stands for a type not named here.
    switch (start_type)
    {
        case ServiceEnumerator::START_AUTO: return 1;
        case ServiceEnumerator::START_DEMAND: return 2;
        case ServiceEnumerator::START_DISABLED: return 3;
        case ServiceEnumerator::START_BOOT: return 4;
        case ServiceEnumerator::START_SYSTEM: return 5;
        default: return 0;
    }
}

// Maps the requested log to the name under which the enumerator opens it. A null result tells
// fillEventLogs that there is no such log.
const char* logName(si::EventLogs::Type type)
{
    switch (type)
    {
        case si::EventLogs::TYPE_APPLICATION: return "Application";
        case si::EventLogs::TYPE_SECURITY: return "Security";
        case si::EventLogs::TYPE_SYSTEM: return "System";
        default: return nullptr;
    }
}

} // namespace

// Lists the drivers. Drivers and services come from the same enumerator class, told apart by the
// type given to its constructor, so the two functions differ mainly in the message that they fill.
void fillDrivers(Reply* system_info, const Root& root)
{
    for (ServiceEnumerator enumerator(ServiceEnumerator::Type::DRIVERS, root); !enumerator.isAtEnd();
         enumerator.advance())
    {
        const ServiceEnumerator::Entry& entry = enumerator.entry();
        si::Drivers_Driver* driver = system_info->mutable_drivers()->add_driver();
        driver->set_name(entry.name);
        driver->set_display_name(entry.display_name);
        driver->set_description(entry.description);
        // A running driver, for example, goes from STATE_RUNNING to 4 and then to the driver
        // status with that value.
        driver->set_status(static_cast<si::Drivers_Driver::Status>(statusOf(entry.state)));
        driver->set_startup_type(
            static_cast<si::Drivers_Driver::StartupType>(startupTypeOf(entry.start_type)));
        driver->set_binary_path(entry.binary_path);
    }
}

// Lists the services in the same way as the drivers, with the start name as an additional field.
void fillServices(Reply* system_info, const Root& root)
{
    for (ServiceEnumerator enumerator(ServiceEnumerator::Type::SERVICES, root); !enumerator.isAtEnd();
         enumerator.advance())
    {
        const ServiceEnumerator::Entry& entry = enumerator.entry();
        si::Services_Service* service = system_info->mutable_services()->add_service();
        service->set_name(entry.name);
        service->set_display_name(entry.display_name);
        service->set_description(entry.description);
        service->set_status(static_cast<si::Services_Service::Status>(statusOf(entry.state)));
        service->set_startup_type(
            static_cast<si::Services_Service::StartupType>(startupTypeOf(entry.start_type)));
        service->set_binary_path(entry.binary_path);
        // The account name has no place in the driver entry, which is why it is set here and not
        // in fillDrivers.
        service->set_start_name(entry.start_name);
    }
}

// Answers a request for one part of one log. The request names the log, the first record and the
// number of records, and the enumerator is given all three.
void fillEventLogs(Reply* system_info, const si::EventLogsData& data, const Root& root)
{
    const char* name = logName(data.type());
    // An unknown log type ends the call before anything is created, so the reply then carries no
    // event log block.
    if (!name)
        return;

    base::win::EventEnumerator enumerator(name, data.record_start(), data.record_count(), root);

    // Created before the loop, unlike the lists above: a known log without records still answers
    // with its type and its count.
    si::EventLogs* event_logs = system_info->mutable_event_logs();
    event_logs->set_type(data.type());
    // The count is taken before the enumerator is moved, and it also covers records that the loop
    // below then leaves out.
    event_logs->set_total_records(enumerator.count());

    for (; !enumerator.isAtEnd(); enumerator.advance())
    {
        const base::win::EventEnumerator::Event& record = enumerator.event();
        // Left without a value on purpose: each case sets it, and the default branch skips the
        // record before it is used.
        si::EventLogs_Event::Level level;
        // The continue in the default branch belongs to the for loop, not to the switch, so
        // advance() still runs and the walk goes on. A record of another type is dropped without
        // an entry, which means that fewer events may be sent than were requested.
        switch (record.type)
        {
            case base::win::EventEnumerator::kTypeSuccess: level = si::EventLogs_Event::LEVEL_SUCCESS; break;
            case base::win::EventEnumerator::kTypeError: level = si::EventLogs_Event::LEVEL_ERROR; break;
            case base::win::EventEnumerator::kTypeWarning: level = si::EventLogs_Event::LEVEL_WARNING; break;
            case base::win::EventEnumerator::kTypeInformation: level = si::EventLogs_Event::LEVEL_INFORMATION; break;
            case base::win::EventEnumerator::kTypeAuditSuccess: level = si::EventLogs_Event::LEVEL_AUDIT_SUCCESS; break;
            case base::win::EventEnumerator::kTypeAuditFailure: level = si::EventLogs_Event::LEVEL_AUDIT_FAILURE; break;
            default: continue;
        }

        si::EventLogs_Event* event = event_logs->add_event();
        event->set_level(level);
        event->set_time(record.time);
        // The report holds the category as text, so the number is written out in decimal.
        event->set_category(std::to_string(record.category));
        // Keeps the low 16 bits, which hold the event code; the upper bits of a Windows-style
        // identifier carry severity and facility. For example, 0x40001B7C becomes 0x1B7C = 7036.
        event->set_event_id(record.event_id & 0xFFFF);
        event->set_source(record.source);
        event->set_description(record.description);
    }
}

// Writes into a list supplied by the caller rather than into the whole reply. Whether the
// applications block exists is therefore the caller's decision, and finding no application leaves
// the list as it was.
void fillApplications(si::Applications* applications, const Root& root)
{
    base::ApplicationsReader reader(root);
    for (const base::ApplicationsReader::Application& entry : reader.applications())
    {
        si::Applications_Application* application = applications->add_application();
        application->set_name(entry.name);
        application->set_version(entry.version);
        application->set_publisher(entry.publisher);
        application->set_install_date(entry.install_date);
        application->set_install_location(entry.install_location);
    }
}

// Also fills a list owned by the caller. The details of a license are typed fields, so optional
// ones can be left out instead of being sent empty.
void fillLicenses(si::Licenses* licenses, const Root& root)
{
    base::LicensesReader reader(root);
    for (const base::LicensesReader::License& entry : reader.licenses())
    {
        si::Licenses_License* license = licenses->add_license();
        license->set_product_name(entry.product_name);
        // Adds one typed field to the current license. The pointer is captured by value and stays
        // usable while fields are added, because the message belongs to the list.
        auto add = [license](si::Licenses_License_Field::Type type, const std::string& value)
        {
            si::Licenses_License_Field* field = license->add_field();
            field->set_type(type);
            field->set_value(value);
        };
        // The product key is added without a check, so it is the first field of each license, even
        // if its text is empty. The version and the type follow only when they are known.
        add(si::Licenses_License_Field::TYPE_PRODUCT_KEY, entry.product_key);
        if (!entry.license_version.empty())
            add(si::Licenses_License_Field::TYPE_LICENSE_VERSION, entry.license_version);
        if (!entry.license_type.empty())
            add(si::Licenses_License_Field::TYPE_LICENSE_TYPE, entry.license_type);
    }
}

} // namespace host
