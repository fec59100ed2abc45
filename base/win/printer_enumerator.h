#ifndef BASE_WIN_PRINTER_ENUMERATOR_H
#define BASE_WIN_PRINTER_ENUMERATOR_H

#include <cstdint>
#include <string>
#include <vector>

typedef struct cups_dest_s cups_dest_t;

namespace base::win {

// The print queues of the CUPS server (local queues and those of the user's lpoptions), walked by
// index; none when no CUPS server answers.
class PrinterEnumerator
{
public:
    struct Printer
    {
        std::string name;
        bool is_default = false;
        bool shared = false;
        std::string port;
        std::string driver;
        uint32_t jobs_count = 0;
        std::string share_name;
    };

    // Asks the CUPS server.
    PrinterEnumerator();
    // From destinations the caller holds; the job counts are then 0.
    PrinterEnumerator(const cups_dest_t* dests, int count);
    ~PrinterEnumerator();

    bool isAtEnd() const { return index_ >= printers_.size(); }
    void advance() { ++index_; }
    const Printer& printer() const { return printers_[index_]; }

private:
    void read(const cups_dest_t* dests, int count, bool count_jobs);

    std::vector<Printer> printers_;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_PRINTER_ENUMERATOR_H
