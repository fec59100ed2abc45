// The BIOS, motherboard and memory blocks of the summary, from the SMBIOS tables; without access
// to the tables (not root) the BIOS and motherboard come from the kernel's DMI attributes.

#include "host/system_info/system_info_fillers.h"

#include "base/files/sysfs_util.h"
#include "base/smbios_reader.h"
#include "base/strings/unicode.h"
#include "proto/system_info.pb.h"

#include <string_view>

namespace host {

namespace {

// Indexed directly by the type byte of a memory device structure, so the position of each name is
// its meaning. The three "Reserved" entries hold places 21 to 23 so that DDR3 lands on 24 and DDR4
// on 26. New names may only be added at the end.
constexpr std::string_view kMemoryTypes[] =
{
    "", "Other", "Unknown", "DRAM", "EDRAM", "VRAM", "SRAM", "RAM", "ROM", "Flash", "EEPROM",
    "FEPROM", "EPROM", "CDRAM", "3DRAM", "SDRAM", "SGRAM", "RDRAM", "DDR", "DDR2", "DDR2 FB-DIMM",
    "Reserved", "Reserved", "Reserved", "DDR3", "FBD2", "DDR4", "LPDDR", "LPDDR2", "LPDDR3",
    "LPDDR4",
};

// Indexed by the form factor byte in the same way: 9 is "DIMM" and 13 is "SODIMM".
constexpr std::string_view kFormFactors[] =
{
    "", "Other", "Unknown", "SIMM", "SIP", "Chip", "DIP", "ZIP", "Proprietary Card", "DIMM", "TSOP",
    "Row Of Chips", "RIMM", "SODIMM", "SRIMM", "FB-DIMM",
};

// The array size is deduced from the argument, so the bound follows the table when names are
// added. A value past the end gives an empty string; with the 31 memory types, 30 is the last one
// that has a name.
template <size_t N>
std::string nameOf(const std::string_view (&names)[N], uint8_t value)
{
    return value < N ? std::string(names[value]) : std::string();
}

// Reads one text attribute below root and repairs its encoding, as firmware strings need not be
// UTF-8. An attribute that is not there comes back empty, which the callers use as their test.
std::string dmiAttribute(const Root& root, std::string_view name)
{
    return base::toValidUtf8(base::readSysfsString(
        base::underRoot(root, "/sys/class/dmi/id") / std::string(name)));
}

} // namespace

std::string memoryTypeName(uint8_t type)
{
    return nameOf(kMemoryTypes, type);
}

std::string memoryFormFactorName(uint8_t form_factor)
{
    return nameOf(kFormFactors, form_factor);
}

// Prefers the SMBIOS tables and turns to the kernel's attributes only when the dump is empty. If
// the tables exist but hold no usable BIOS structure, there is no fallback and the block stays
// out.
void fillBios(Reply* system_info, const Root& root)
{
    const base::ByteArray dump = base::readSmbiosDump(root);
    if (dump.empty())
    {
        const std::string vendor = dmiAttribute(root, "bios_vendor");
        const std::string version = dmiAttribute(root, "bios_version");
        const std::string date = dmiAttribute(root, "bios_date");
        // Checked before the block is created, so that a system with none of the three does not
        // report an empty BIOS.
        if (vendor.empty() && version.empty() && date.empty())
            return;
        proto::system_info::Bios* bios = system_info->mutable_bios();
        bios->set_vendor(vendor);
        bios->set_version(version);
        bios->set_date(date);
        return;
    }

    for (base::SmbiosTable table(dump); !table.isAtEnd(); table.next())
    {
        // Type 0 is the BIOS structure. The last byte read below is at offset 8, hence the minimum
        // length of 9.
        if (table.type() != 0 || table.length() < 9)
            continue;
        proto::system_info::Bios* bios = system_info->mutable_bios();
        // The byte is not the text itself but the number of a string stored after the structure.
        bios->set_vendor(base::toValidUtf8(base::smbiosString(table, table.byteAt(4))));
        bios->set_version(base::toValidUtf8(base::smbiosString(table, table.byteAt(5))));
        bios->set_date(base::toValidUtf8(base::smbiosString(table, table.byteAt(8))));
    }
}

// Works like fillBios, with the board structure and two attributes. One of the two is enough to
// create the block.
void fillMotherboard(Reply* system_info, const Root& root)
{
    const base::ByteArray dump = base::readSmbiosDump(root);
    if (dump.empty())
    {
        const std::string manufacturer = dmiAttribute(root, "board_vendor");
        const std::string model = dmiAttribute(root, "board_name");
        if (manufacturer.empty() && model.empty())
            return;
        proto::system_info::Motherboard* motherboard = system_info->mutable_motherboard();
        motherboard->set_manufacturer(manufacturer);
        motherboard->set_model(model);
        return;
    }

    for (base::SmbiosTable table(dump); !table.isAtEnd(); table.next())
    {
        // Type 2 is the board structure. If there are several, each writes to the same message and
        // the last one wins.
        if (table.type() != 2 || table.length() < 8)
            continue;
        proto::system_info::Motherboard* motherboard = system_info->mutable_motherboard();
        motherboard->set_manufacturer(base::toValidUtf8(base::smbiosString(table, table.byteAt(4))));
        motherboard->set_model(base::toValidUtf8(base::smbiosString(table, table.byteAt(5))));
    }
}

// Adds one module for each memory device structure, including empty slots. There is no fallback to
// attributes: an empty dump ends the loop at once and leaves the reply without a memory block.
void fillMemory(Reply* system_info, const Root& root)
{
    const base::ByteArray dump = base::readSmbiosDump(root);
    for (base::SmbiosTable table(dump); !table.isAtEnd(); table.next())
    {
        // The fields read without a further check reach up to the type at offset 18. Those at 21
        // and beyond are guarded separately below, because a shorter structure does not hold them.
        if (table.type() != 17 || table.length() < 21)
            continue;

        proto::system_info::Memory_Module* module = system_info->mutable_memory()->add_module();
        const uint64_t size = base::smbiosMemorySize(table);
        module->set_present(size != 0);
        module->set_location(base::toValidUtf8(base::smbiosString(table, table.byteAt(16))));
        // An empty slot is still listed, with its location and present set to false. The strings
        // it may carry are not reported, as no module stands behind them.
        if (size == 0)
            continue;

        if (table.length() >= 27)
        {
            std::string manufacturer = base::smbiosString(table, table.byteAt(23));
            // Some firmware writes zeros for an unknown maker; this is reported as no maker at
            // all.
            if (manufacturer == "0000")
                manufacturer.clear();
            module->set_manufacturer(base::toValidUtf8(manufacturer));
        }
        module->set_size(size);
        module->set_type(memoryTypeName(table.byteAt(18)));
        module->set_form_factor(memoryFormFactorName(table.byteAt(14)));
        // The part number is a single byte at offset 26, so 27 bytes are needed.
        if (table.length() >= 27)
        {
            std::string part_number = base::smbiosString(table, table.byteAt(26));
            if (part_number == "[Empty]")
                part_number.clear();
            module->set_part_number(base::toValidUtf8(part_number));
        }
        // The speed is a word at offsets 21 and 22. A 21-byte structure is still listed, only
        // without a speed.
        if (table.length() >= 23)
            module->set_speed(table.wordAt(21));
    }
}

} // namespace host
