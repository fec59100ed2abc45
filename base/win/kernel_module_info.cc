/*
 * Finds the file and the .modinfo texts of a kernel module under a given root directory. The
 * constructor settles the kernel release and so the module directory; the tables are filled later,
 * on first use. fields() prefers the module's own ELF file, found through path(), falls back to
 * the built-in list and caches the outcome, and field() and date() read through it. The tables are
 * keyed by moduleName(), so different spellings of a name meet in one entry. Lazy loading writes
 * to members without a lock, so threads that share an object must serialize their calls.
 */
#include "base/win/kernel_module_info.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <elf.h>
#include <sys/utsname.h>

namespace base::win {

namespace {

// Module objects are some megabytes at most; the list of built-in ones some hundred kilobytes.
constexpr size_t kMaxModuleSize = 64 << 20;
constexpr size_t kMaxListSize = 64 << 20;

// uname() describes the running kernel, so it stands in for an unreadable file when the root is
// "/". For another root the result stays empty instead of naming the host's release.
std::string kernelRelease(const std::filesystem::path& root)
{
    std::string release = readSysfsString(underRoot(root, "/proc/sys/kernel/osrelease"));
    if (release.empty() && root == "/")
    {
        struct utsname info;
        if (uname(&info) == 0)
            release = info.release;
    }
    return release;
}

template <typename T>
bool readAt(std::string_view data, uint64_t offset, T* out)
{
    // The first test keeps the subtraction from wrapping below zero. With 100 bytes, offset 90 and
    // a 16-byte T, 10 bytes remain and the read is refused.
    if (offset > data.size() || data.size() - offset < sizeof(T))
        return false;
    // Copied and not cast, because an offset taken from the file need not be aligned for T.
    std::memcpy(out, data.data() + offset, sizeof(T));
    return true;
}

// The bytes of the section named |wanted|, for both ELF classes in the machine's byte order.
template <typename Header, typename Section>
std::string_view elfSection(std::string_view elf, std::string_view wanted)
{
    Header header;
    // The entry size must match because section() steps by sizeof(Section). The index test also
    // turns away a file with no section headers, where e_shnum is 0.
    if (!readAt(elf, 0, &header) || header.e_shentsize != sizeof(Section) ||
        header.e_shstrndx >= header.e_shnum)
    {
        return {};
    }

    auto section = [&](uint64_t index, Section* out)
    {
        return readAt(elf, header.e_shoff + index * sizeof(Section), out);
    };
    auto bytes = [&](const Section& s) -> std::string_view
    {
        // A SHT_NOBITS section states a size but occupies no bytes in the file. The size is
        // compared with what remains after the offset, so that a huge value cannot overflow a sum.
        if (s.sh_type == SHT_NOBITS || s.sh_offset > elf.size() || elf.size() - s.sh_offset < s.sh_size)
            return {};
        return elf.substr(s.sh_offset, s.sh_size);
    };

    Section names;
    if (!section(header.e_shstrndx, &names))
        return {};
    const std::string_view name_table = bytes(names);

    for (uint64_t i = 0; i < header.e_shnum; ++i)
    {
        Section s;
        // A bad header is skipped and the search goes on. With an empty name table this skips all
        // sections, and the result is empty.
        if (!section(i, &s) || s.sh_name >= name_table.size())
            continue;
        const std::string_view rest = name_table.substr(s.sh_name);
        const std::string_view name = rest.substr(0, rest.find('\0'));
        if (name == wanted)
            return bytes(s);
    }
    return {};
}

// Calls |add| with each "key=value" text of a list of NUL-ended texts.
template <typename Add>
void splitTexts(std::string_view texts, Add add)
{
    while (!texts.empty())
    {
        const size_t end = texts.find('\0');
        const std::string_view text = texts.substr(0, end);
        const size_t equals = text.find('=');
        // The split is at the first '=', so "parm=a=b" gives "parm" and "a=b". Texts without '='
        // or with an empty key are dropped.
        if (equals != std::string_view::npos && equals > 0)
            add(text.substr(0, equals), text.substr(equals + 1));
        // A last text without its NUL has been delivered by now; there is nothing left to step
        // over.
        if (end == std::string_view::npos)
            break;
        texts.remove_prefix(end + 1);
    }
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

// The first "YYYY-MM-DD" or "YYYY/MM/DD" in |text| as "M-D-YYYY".
std::string dateIn(std::string_view text)
{
    // Adding to |at| instead of subtracting from size() keeps texts shorter than ten characters
    // from wrapping the unsigned bound.
    for (size_t at = 0; at + 10 <= text.size(); ++at)
    {
        const std::string_view candidate = text.substr(at, 10);
        const char separator = candidate[4];
        if ((separator != '-' && separator != '/') || candidate[7] != separator ||
            !isDigits(candidate.substr(0, 4)) || !isDigits(candidate.substr(5, 2)) ||
            !isDigits(candidate.substr(8, 2)))
        {
            continue;
        }
        // Refuses the tail of a longer number: in "12006-06-21" the match at offset 1 follows a
        // digit.
        if (at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9')
            continue;
        const int year = std::stoi(std::string(candidate.substr(0, 4)));
        const int month = std::stoi(std::string(candidate.substr(5, 2)));
        const int day = std::stoi(std::string(candidate.substr(8, 2)));
        // An impossible date does not end the search; a later one in the same text can still
        // match.
        if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
            continue;
        // Passing through int drops leading zeros: "2006-06-21" becomes "6-21-2006".
        return std::to_string(month) + "-" + std::to_string(day) + "-" + std::to_string(year);
    }
    return std::string();
}

} // namespace

KernelModuleInfo::KernelModuleInfo(const std::filesystem::path& root)
    : release_(kernelRelease(root))
{
    // Without a release modules_dir_ stays empty, which the two loaders take to mean that there is
    // no module tree.
    if (!release_.empty())
        modules_dir_ = underRoot(root, "/lib/modules") / release_;
}

KernelModuleInfo::~KernelModuleInfo() = default;

// static
std::string KernelModuleInfo::moduleName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // Cutting at the first ".ko" removes a compression suffix with it. A name that has been
    // through here once comes out unchanged, so fields() can hand its result to path().
    const size_t ko = name.find(".ko");
    if (ko != std::string::npos)
        name.resize(ko);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// static
std::map<std::string, std::string> KernelModuleInfo::modinfoOfElf(std::string_view elf)
{
    std::map<std::string, std::string> fields;
    // The size test must come first: it covers both the magic bytes and the EI_CLASS byte read
    // below.
    if (elf.size() < EI_NIDENT || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0)
        return fields;

    std::string_view section;
    if (elf[EI_CLASS] == ELFCLASS64)
        section = elfSection<Elf64_Ehdr, Elf64_Shdr>(elf, ".modinfo");
    else if (elf[EI_CLASS] == ELFCLASS32)
        section = elfSection<Elf32_Ehdr, Elf32_Shdr>(elf, ".modinfo");

    splitTexts(section, [&](std::string_view key, std::string_view value)
    {
        fields.emplace(std::string(key), toValidUtf8(value));
    });
    return fields;
}

void KernelModuleInfo::loadPaths()
{
    if (paths_)
        return;
    // Set before reading, so a missing file leaves an empty map that counts as loaded and is not
    // tried again.
    paths_.emplace();
    if (modules_dir_.empty())
        return;
    std::optional<std::string> dep = readFileToString(modules_dir_ / "modules.dep", kMaxListSize);
    if (!dep)
        return;
    std::istringstream stream(*dep);
    std::string line;
    while (std::getline(stream, line))
    {
        const size_t colon = line.find(':');
        // The part after the colon lists dependencies and is ignored. If two paths reduce to the
        // same name, the first one listed stays.
        if (colon != std::string::npos)
            paths_->emplace(moduleName(line.substr(0, colon)), line.substr(0, colon));
    }
}

void KernelModuleInfo::loadBuiltin()
{
    if (builtin_)
        return;
    builtin_.emplace();
    if (modules_dir_.empty())
        return;
    std::optional<std::string> texts =
        readFileToString(modules_dir_ / "modules.builtin.modinfo", kMaxListSize);
    if (!texts)
        return;
    // "module.key=value" texts.
    splitTexts(*texts, [&](std::string_view key, std::string_view value)
    {
        // In "virtio_net.version" the first dot parts module from key. This return skips one text,
        // not the rest of the list.
        const size_t dot = key.find('.');
        if (dot == std::string_view::npos || dot == 0)
            return;
        (*builtin_)[moduleName(key.substr(0, dot))].emplace(std::string(key.substr(dot + 1)),
                                                             toValidUtf8(value));
    });
}

std::filesystem::path KernelModuleInfo::path(const std::string& module)
{
    loadPaths();
    auto found = paths_->find(moduleName(module));
    if (found == paths_->end())
        return {};
    return modules_dir_ / found->second;
}

const KernelModuleInfo::Fields& KernelModuleInfo::fields(const std::string& module)
{
    const std::string name = moduleName(module);
    auto cached = cache_.find(name);
    if (cached != cache_.end())
        return cached->second;

    Fields result;
    const std::filesystem::path file = path(name);
    // Compressed modules (".ko.xz", ".ko.zst") are not unpacked.
    if (!file.empty() && file.extension() == ".ko")
    {
        if (std::optional<std::string> elf = readFileToString(file, kMaxModuleSize))
            result = modinfoOfElf(*elf);
    }
    // Reached for modules that are built in, compressed, unreadable or without texts.
    if (result.empty())
    {
        loadBuiltin();
        auto builtin = builtin_->find(name);
        if (builtin != builtin_->end())
            result = builtin->second;
    }
    // Empty results are cached too, so an unknown module is searched for once. The returned
    // reference survives later insertions because std::map does not move its nodes.
    return cache_.emplace(name, std::move(result)).first->second;
}

std::string KernelModuleInfo::field(const std::string& module, std::string_view key)
{
    const Fields& all = fields(module);
    auto found = all.find(std::string(key));
    return found == all.end() ? std::string() : found->second;
}

std::string KernelModuleInfo::date(const std::string& module)
{
    // The version is consulted when the "date" field is absent or holds no date in a form that
    // dateIn() accepts.
    std::string date = dateIn(field(module, "date"));
    if (date.empty())
        date = dateIn(field(module, "version"));
    return date;
}

} // namespace base::win
