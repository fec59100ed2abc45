#ifndef HOST_HOST_LOG_HEADER_H
#define HOST_HOST_LOG_HEADER_H

namespace base {
class CommandLine;
} // namespace base

namespace host {

// The parts of the log header the host service and every host user-interface program start
// their logs with; each program adds its own lines between them.

// Version, command line, operating system and processor.
void writeProgramLogLines(const base::CommandLine& command_line);

// Physical memory, swap and their sum, in MB.
void writeMemoryLogLines();

// The session of this process (the one whose display it draws on, else the one of its user):
// its id, user, connect state, seat and domain.
void writeSessionLogLines();

// The account this process runs as.
void writeUserLogLine();

// Admin membership, elevation, then the console lines.
void writeRightsLogLines();

// The console session and the computer name.
void writeConsoleLogLines();

// Root and the members of the groups that may use sudo.
bool isMemberOfAdmins();

} // namespace host

#endif // HOST_HOST_LOG_HEADER_H
