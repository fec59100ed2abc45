#ifndef BASE_WIN_KERNEL_MODULE_INFO_H
#define BASE_WIN_KERNEL_MODULE_INFO_H

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base::win {

// What the kernel's module tree says of its modules: where a module's file lies (modules.dep) and
// the texts it carries in its .modinfo section ("description=...", "version=..."), read from the
// module file (an uncompressed ELF object) or, for modules built into the kernel, from
// modules.builtin.modinfo. Files are read on first use and kept.
class KernelModuleInfo
{
public:
    explicit KernelModuleInfo(const std::filesystem::path& root = "/");
    ~KernelModuleInfo();

    // The running kernel's release ("6.1.0-18-amd64"), read under |root|.
    const std::string& release() const { return release_; }
    const std::filesystem::path& modulesDir() const { return modules_dir_; }

    // The module file of |module|, empty when modules.dep does not list it.
    std::filesystem::path path(const std::string& module);
    // One field of the module's .modinfo; empty when it has none.
    std::string field(const std::string& module, std::string_view key);
    // A release date that the module carries ("date=", or one written in its version), as
    // month-day-year ("6-21-2006"); empty when it carries none.
    std::string date(const std::string& module);

    // "kernel/drivers/net/virtio_net.ko.xz" gives "virtio_net"; dashes count as underscores.
    static std::string moduleName(std::string_view path);
    // The "key=value" texts of an ELF object's .modinfo section, the first value of each key.
    static std::map<std::string, std::string> modinfoOfElf(std::string_view elf);

private:
    using Fields = std::map<std::string, std::string>;
    const Fields& fields(const std::string& module);
    void loadPaths();
    void loadBuiltin();

    std::string release_;
    std::filesystem::path modules_dir_;
    std::optional<std::map<std::string, std::string>> paths_;
    std::optional<std::map<std::string, Fields>> builtin_;
    std::map<std::string, Fields> cache_;
};

} // namespace base::win

#endif // BASE_WIN_KERNEL_MODULE_INFO_H
