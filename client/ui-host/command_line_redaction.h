#ifndef CLIENT_UI_HOST_COMMAND_LINE_REDACTION_H
#define CLIENT_UI_HOST_COMMAND_LINE_REDACTION_H

#include <string>
#include <vector>

namespace client {

// The arguments as they may go into a log: the value of the password option is replaced, whether
// it is written "--password=x" or "--password x" (with any switch prefix and letter case).
std::vector<std::u16string> redactedArguments(const std::vector<std::u16string>& arguments);

// Overwrites the password option's value in the program's own arguments, which every account can
// read in the process list, once they have been parsed.
void hidePasswordArgument(int argc, char* argv[]);

} // namespace client

#endif // CLIENT_UI_HOST_COMMAND_LINE_REDACTION_H
