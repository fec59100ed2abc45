#ifndef HOST_HOST_SERVICE_MAIN_H
#define HOST_HOST_SERVICE_MAIN_H

#include <iosfwd>

namespace base {
class CommandLine;
} // namespace base

namespace host {

// The whole host-service program: crash handler, logging, component check, then either one
// command switch (install, remove, start, stop, version, help) or the service itself. Any failure
// is a line on standard error and a non-zero result.
int hostServiceMain(int argc, const char* const* argv);

// Carries out the first command switch of |command_line|; what succeeded goes to |out|, what
// failed to |err|. Returns the exit code, or -1 when no command switch is present.
int runServiceCommand(const base::CommandLine& command_line, std::ostream& out, std::ostream& err);

} // namespace host

#endif // HOST_HOST_SERVICE_MAIN_H
