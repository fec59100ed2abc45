/*
 * Parses command lines into a program, switches and plain arguments, and builds a quoted string
 * from them again. Input arrives as an argument vector, as one string cut up by
 * splitCommandLine(), or from /proc/self/cmdline, and all of it ends in initFromArgv(). That
 * method sorts each entry with isSwitch() and hands switches to appendSwitch(), which records them
 * both in a map for lookup and in argv_ for output. In argv_ the program comes first, then the
 * switches, then the plain arguments from begin_args_ on. The process-wide instance is set once by
 * init(); later calls return false and leave it alone.
 */
#include "base/command_line.h"

#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace base {

namespace {

// No "/": on this system it starts absolute paths, which must stay arguments as given.
constexpr std::u16string_view kSwitchPrefixes[] = { u"--", u"-" };
// On its own this ends switch parsing; everything after it is a plain argument, even with a
// leading dash.
constexpr std::u16string_view kSwitchTerminator = u"--";
constexpr char16_t kSwitchValueSeparator = u'=';

std::unique_ptr<CommandLine> g_current_process;

std::u16string_view trimmed(std::u16string_view text)
{
    return trimStringView(text, kWhitespaceUtf16);
}

// Only space and tab separate arguments in splitCommandLine(); a line break becomes part of a
// token.
bool isBlank(char16_t ch)
{
    return ch == u' ' || ch == u'\t';
}

bool initFromUtf8Args(const std::vector<std::string>& args)
{
    // The first initialisation wins, so pointers handed out by currentProcess() are not
    // invalidated by a second one.
    if (g_current_process)
        return false;

    CommandLine::StringVector argv;
    for (const auto& arg : args)
        argv.emplace_back(utf16FromUtf8(arg));

    g_current_process = std::make_unique<CommandLine>(CommandLine::NO_PROGRAM);
    g_current_process->initFromArgv(argv);
    return true;
}

} // namespace

// Returns 0 when there is no prefix. The prefixes are tried in array order, and "--" has to come
// before "-": otherwise "--name" would match with length 1 and keep a dash in its name.
size_t getSwitchPrefixLength(std::u16string_view string)
{
    for (const auto& prefix : kSwitchPrefixes)
    {
        if (string.starts_with(prefix))
            return prefix.size();
    }
    return 0;
}

// Splits at the first "=", so "--a=b=c" gives "--a" and "b=c". The prefix stays in switch_string.
// A bare "-" or "--" is not a switch, but "-5" is one, named "5". Both outputs are cleared even
// when the result is false.
bool isSwitch(std::u16string_view string, std::u16string* switch_string,
              std::u16string* switch_value)
{
    switch_string->clear();
    switch_value->clear();

    size_t prefix_length = getSwitchPrefixLength(string);
    if (prefix_length == 0 || prefix_length == string.size())
        return false;

    size_t equals_position = string.find(kSwitchValueSeparator);
    *switch_string = string.substr(0, equals_position);
    if (equals_position != std::u16string_view::npos)
        *switch_value = string.substr(equals_position + 1);

    return true;
}

// Quotes an argument by the backslash rules that splitCommandLine() undoes. For example, a\"b
// becomes "a\\\"b": the backslash is doubled because a quote follows, and the quote gets a
// backslash of its own. In a\b the single backslash stays single, inside the added quotes.
std::u16string quoteForCommandLineArg(std::u16string_view arg)
{
    // A tab separates arguments just as a space does.
    if (arg.find_first_of(u" \t\\\"") == std::u16string_view::npos)
        return std::u16string(arg);

    std::u16string out;
    out.push_back(u'"');

    for (size_t i = 0; i < arg.size(); ++i)
    {
        if (arg[i] == u'\\')
        {
            size_t start = i;
            size_t end = i + 1;
            while (end < arg.size() && arg[end] == u'\\')
                ++end;

            size_t count = end - start;
            // Backslashes escape only a following quote, which includes our closing one.
            if (end == arg.size() || arg[end] == u'"')
                count *= 2;

            out.append(count, u'\\');
            // The loop's own increment then lands on the first character after the run, so a quote
            // there still gets its escape.
            i = end - 1;
        }
        else if (arg[i] == u'"')
        {
            out.push_back(u'\\');
            out.push_back(u'"');
        }
        else
        {
            out.push_back(arg[i]);
        }
    }

    out.push_back(u'"');
    return out;
}

// The first token is the program and follows simpler rules than the rest. It is present even for
// empty text, so the result has at least one element.
std::vector<std::u16string> splitCommandLine(std::u16string_view text)
{
    std::vector<std::u16string> tokens;
    size_t pos = 0;

    // The program path: backslashes are path separators here, never escapes.
    std::u16string program;
    if (pos < text.size() && text[pos] == u'"')
    {
        size_t end = text.find(u'"', pos + 1);
        // A missing closing quote makes the rest of the text the program; the min() below then
        // keeps pos within the text.
        if (end == std::u16string_view::npos)
            end = text.size();
        program = text.substr(pos + 1, end - pos - 1);
        pos = std::min(end + 1, text.size());
    }
    else
    {
        size_t end = pos;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        program = text.substr(pos, end - pos);
        pos = end;
    }
    tokens.emplace_back(std::move(program));

    std::u16string current;
    // Tells an empty quoted argument from no argument at all: "" yields an empty token, while a
    // run of blanks yields none.
    bool has_token = false;
    bool in_quotes = false;

    while (pos < text.size())
    {
        char16_t ch = text[pos];

        if (isBlank(ch) && !in_quotes)
        {
            if (has_token)
            {
                tokens.emplace_back(std::move(current));
                // A moved-from string has unspecified contents, so it must be cleared before
                // reuse.
                current.clear();
                has_token = false;
            }
            ++pos;
        }
        else if (ch == u'\\')
        {
            size_t end = pos;
            while (end < text.size() && text[end] == u'\\')
                ++end;
            size_t count = end - pos;

            if (end < text.size() && text[end] == u'"')
            {
                // 2n backslashes and a quote: n backslashes, the quote groups.
                // 2n+1 backslashes and a quote: n backslashes and a literal quote.
                current.append(count / 2, u'\\');
                // An odd count uses up the quote as a literal, so end steps past it. With an even
                // count pos stops on the quote, and the next pass treats it as a grouping one.
                if (count % 2 == 1)
                {
                    current.push_back(u'"');
                    ++end;
                }
            }
            else
            {
                current.append(count, u'\\');
            }

            has_token = true;
            pos = end;
        }
        else if (ch == u'"')
        {
            has_token = true;
            if (in_quotes && pos + 1 < text.size() && text[pos + 1] == u'"')
            {
                // A doubled quote inside quotes is a literal quote.
                current.push_back(u'"');
                pos += 2;
            }
            else
            {
                in_quotes = !in_quotes;
                ++pos;
            }
        }
        else
        {
            current.push_back(ch);
            has_token = true;
            ++pos;
        }
    }

    // The last token has no blank after it to store it. An unclosed quote ends here too, keeping
    // what was read.
    if (has_token)
        tokens.emplace_back(std::move(current));

    return tokens;
}

// Slot 0 of argv_ is reserved for the program, even while it is empty, so program() and
// setProgram() can index it without a check. begin_args_ is the index of the first plain argument.
CommandLine::CommandLine(NoProgram /* no_program */)
    : argv_(1),
      begin_args_(1)
{
    // Nothing
}

CommandLine::CommandLine(std::u16string_view program)
    : CommandLine(NO_PROGRAM)
{
    setProgram(program);
}

// static
bool CommandLine::init(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    // A null entry becomes an empty string, so the later arguments keep their positions.
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return initFromUtf8Args(args);
}

// static
bool CommandLine::init()
{
    if (g_current_process)
        return false;

    // Linux exposes the arguments of the running process here. If the file cannot be opened,
    // content is empty and the result has an empty program and no arguments.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    // Arguments are NUL-terminated, one after the other.
    std::vector<std::string> args;
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find('\0', start);
        if (end == std::string::npos)
            end = content.size();
        args.emplace_back(content.substr(start, end - start));
        // Skips the NUL. For "app", NUL, "--x", NUL the starts are 0 and 4, and 8 equals the size,
        // so the final NUL adds no empty argument.
        start = end + 1;
    }

    return initFromUtf8Args(args);
}

// static
const CommandLine* CommandLine::currentProcess()
{
    // Null until one of the init() calls has succeeded. The object stays owned by the global, so
    // callers must not delete it.
    return g_current_process.get();
}

void CommandLine::parseFromString(std::u16string_view command_line)
{
    command_line = trimmed(command_line);
    // Blank input leaves the current contents untouched instead of clearing them.
    if (command_line.empty())
        return;

    initFromArgv(splitCommandLine(command_line));
}

void CommandLine::initFromArgv(int argc, const char16_t* const* argv)
{
    StringVector new_argv;
    for (int i = 0; i < argc; ++i)
        new_argv.emplace_back(argv[i] ? argv[i] : u"");
    initFromArgv(new_argv);
}

void CommandLine::initFromArgv(const StringVector& argv)
{
    // Drops earlier contents but keeps the program slot, which setProgram() writes to next.
    argv_ = StringVector(1);
    switches_.clear();
    begin_args_ = 1;

    setProgram(argv.empty() ? std::u16string_view() : std::u16string_view(argv[0]));

    bool parse_switches = true;
    for (size_t i = 1; i < argv.size(); ++i)
    {
        std::u16string_view arg = trimmed(argv[i]);

        // The terminator itself is stored as a plain argument, so argumentsString() meets it again
        // and stops recognising switches at the same point.
        if (arg == kSwitchTerminator)
            parse_switches = false;

        std::u16string switch_string;
        std::u16string switch_value;
        if (parse_switches && isSwitch(arg, &switch_string, &switch_value))
            appendSwitch(switch_string, switch_value);
        else
            argv_.emplace_back(arg);
    }
}

// Accepts a name with or without a prefix. "Port" with value "80" is stored under the key "port"
// and goes into argv_ as "--port=80"; a given "-" prefix is kept. Only the name is lowercased, not
// the value.
void CommandLine::appendSwitch(std::u16string_view switch_string, std::u16string_view value)
{
    std::u16string lower_switch = toLower(switch_string);
    size_t prefix_length = getSwitchPrefixLength(lower_switch);

    // A repeated switch replaces the value in the map, while argv_ keeps both entries in order, so
    // parsing the output again also ends with the last value.
    switches_.insert_or_assign(lower_switch.substr(prefix_length), std::u16string(value));

    std::u16string combined;
    if (prefix_length == 0)
        combined = kSwitchPrefixes[0];
    combined += lower_switch;
    if (!value.empty())
    {
        combined.push_back(kSwitchValueSeparator);
        combined += value;
    }

    // Inserting at begin_args_ puts the switch after earlier ones but ahead of the plain
    // arguments. Behind a stored "--" it would no longer be read as a switch.
    argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), std::move(combined));
    ++begin_args_;
}

// The name is compared as given, so pass it in lower case and without a prefix, the form in which
// appendSwitch() stores keys.
bool CommandLine::containsSwitch(std::u16string_view name) const
{
    return switches_.find(name) != switches_.end();
}

// Empty both for a missing switch and for one without a value; containsSwitch() tells them apart.
std::u16string CommandLine::switchValue(std::u16string_view name) const
{
    auto it = switches_.find(name);
    if (it == switches_.end())
        return std::u16string();
    return it->second;
}

std::u16string CommandLine::program() const
{
    return argv_[0];
}

std::u16string CommandLine::argumentsString() const
{
    std::u16string result;
    bool parse_switches = true;

    for (size_t i = 1; i < argv_.size(); ++i)
    {
        const std::u16string& arg = argv_[i];

        if (arg == kSwitchTerminator)
            parse_switches = false;

        if (i > 1)
            result.push_back(u' ');

        std::u16string switch_string;
        std::u16string switch_value;
        // Splits the stored entry again so that only the value is quoted: a value of a b gives
        // --dir="a b", with the quotes after the "=".
        if (parse_switches && isSwitch(arg, &switch_string, &switch_value))
        {
            result += switch_string;
            if (!switch_value.empty())
            {
                result.push_back(kSwitchValueSeparator);
                result += quoteForCommandLineArg(switch_value);
            }
        }
        else
        {
            result += quoteForCommandLineArg(arg);
        }
    }

    return result;
}

std::u16string CommandLine::commandLineString() const
{
    std::u16string result = quoteForCommandLineArg(program());

    std::u16string arguments = argumentsString();
    // Avoids a trailing space when there is nothing after the program.
    if (!arguments.empty())
    {
        result.push_back(u' ');
        result += arguments;
    }

    return result;
}

void CommandLine::setProgram(std::u16string_view program)
{
    argv_[0] = trimmed(program);
}

} // namespace base
