#ifndef HOST_UI_HOST_LOG_HEADER_H
#define HOST_UI_HOST_LOG_HEADER_H

namespace base {
class CommandLine;
} // namespace base

namespace host {

// The parts of the log header every host user-interface program starts its log with; each
// program adds its own lines between them.

// Version, command line, operating system and processor.
void writeProgramLogLines(const base::CommandLine& command_line);

// Physical memory, swap and their sum, in MB.
void writeMemoryLogLines();

// Admin membership, elevation, the console session and the computer name.
void writeRightsLogLines();

// Root and the members of the groups that may use sudo.
bool isMemberOfAdmins();

} // namespace host

#endif // HOST_UI_HOST_LOG_HEADER_H
