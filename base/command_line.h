#ifndef BASE_COMMAND_LINE_H
#define BASE_COMMAND_LINE_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The parsed command line of this process or of a process to be started: a program, named
// switches ("--name", "-name" or "/name", with an optional "=value") and plain arguments.
// Switch names are lower-cased; a "--" token ends switch parsing.
class CommandLine
{
public:
    using StringVector = std::vector<std::u16string>;
    using SwitchMap = std::map<std::u16string, std::u16string, std::less<>>;

    enum NoProgram { NO_PROGRAM };

    explicit CommandLine(NoProgram no_program);
    explicit CommandLine(std::u16string_view program);

    CommandLine(const CommandLine&) = default;
    CommandLine& operator=(const CommandLine&) = default;
    CommandLine(CommandLine&&) = default;
    CommandLine& operator=(CommandLine&&) = default;
    ~CommandLine() = default;

    // Creates the process-wide instance from this process's arguments; false when it exists.
    static bool init(int argc, const char* const* argv);
    // The same, reading the arguments from /proc/self/cmdline.
    static bool init();
    static const CommandLine* currentProcess();

    // Splits one command-line text with the Windows argument rules (spaces and tabs separate,
    // double quotes group, backslashes escape a following quote).
    void parseFromString(std::u16string_view command_line);

    void initFromArgv(int argc, const char16_t* const* argv);
    void initFromArgv(const StringVector& argv);

    void appendSwitch(std::u16string_view switch_string, std::u16string_view value = {});

    bool containsSwitch(std::u16string_view name) const;
    std::u16string switchValue(std::u16string_view name) const;

    std::u16string program() const;
    std::u16string argumentsString() const;
    std::u16string commandLineString() const;

    const StringVector& argv() const { return argv_; }
    const SwitchMap& switches() const { return switches_; }
    size_t beginArgs() const { return begin_args_; }

private:
    void setProgram(std::u16string_view program);

    StringVector argv_;
    SwitchMap switches_;
    size_t begin_args_;
};

// 2 for "--", 1 for "-" or "/", 0 otherwise.
size_t getSwitchPrefixLength(std::u16string_view string);

// Whether |string| is a switch; if so, its text up to the first "=" and the rest as value.
bool isSwitch(std::u16string_view string, std::u16string* switch_string,
              std::u16string* switch_value);

// Quotes |arg| so that the Windows argument rules split it back into the same text.
std::u16string quoteForCommandLineArg(std::u16string_view arg);

// The tokens of a command-line text under the Windows argument rules; the first token (the
// program) ends at the first blank or closing quote and knows no escapes.
std::vector<std::u16string> splitCommandLine(std::u16string_view command_line);

} // namespace base

#endif // BASE_COMMAND_LINE_H
