/*
 * Copies CUPS destinations into a list of its own, which callers then walk with isAtEnd(),
 * printer() and advance(). Both constructors go through read(), but only the one that asks the
 * server also counts jobs. printer() may be called only while isAtEnd() is false.
 */
#include "base/win/printer_enumerator.h"

#include "base/strings/unicode.h"

#include <cups/cups.h>

namespace base::win {

namespace {

std::string option(const cups_dest_t& dest, const char* name)
{
    // A missing option becomes an empty string, so a queue without "printer-is-shared" counts as
    // not shared.
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? toValidUtf8(value) : std::string();
}

} // namespace

PrinterEnumerator::PrinterEnumerator()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    read(dests, count, true);
    // The list can be freed here because read() has copied its strings.
    cupsFreeDests(count, dests);
}

PrinterEnumerator::PrinterEnumerator(const cups_dest_t* dests, int count)
{
    read(dests, count, false);
}

PrinterEnumerator::~PrinterEnumerator() = default;

void PrinterEnumerator::read(const cups_dest_t* dests, int count, bool count_jobs)
{
    for (int i = 0; i < count && dests; ++i)
    {
        const cups_dest_t& dest = dests[i];
        // Instances ("queue/draft") are option sets of a queue, not printers of their own.
        if (!dest.name || dest.instance)
            continue;

        Printer printer;
        printer.name = toValidUtf8(dest.name);
        printer.is_default = dest.is_default != 0;
        printer.shared = option(dest, "printer-is-shared") == "true";
        printer.port = option(dest, "device-uri");
        printer.driver = option(dest, "printer-make-and-model");
        if (printer.shared)
            printer.share_name = printer.name;

        if (count_jobs)
        {
            // The 0 asks for the jobs of all users. An error gives a negative count, which leaves
            // jobs_count at 0.
            cups_job_t* jobs = nullptr;
            const int jobs_count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest.name, 0,
                                                CUPS_WHICHJOBS_ACTIVE);
            if (jobs_count > 0)
                printer.jobs_count = static_cast<uint32_t>(jobs_count);
            cupsFreeJobs(jobs_count, jobs);
        }
        printers_.push_back(std::move(printer));
    }
}

} // namespace base::win
