/*
 * Writes test fixtures: binary files, monitor EDID blocks, and journals made by systemd's own
 * conversion tool, run as a child process.
 */
#include "host/system_info/system_info_test_util.h"

#include <cstdio>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace host::test {

void writeBytes(const std::filesystem::path& root, std::string_view relative,
                const std::vector<uint8_t>& content)
{
    writeFile(root, relative, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::vector<uint8_t> edidBlock(const std::function<void(std::vector<uint8_t>&)>& edit)
{
    std::vector<uint8_t> data(128, 0);
    const uint8_t header[8] = { 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
    std::copy(std::begin(header), std::end(header), data.begin());
    // Three letters of five bits each, A being 1: D, E and L are 4, 5 and 12, which gives 0x10AC,
    // stored high byte first. The product code after it is stored low byte first.
    const uint16_t code = (4 << 10) | (5 << 5) | 12; // DEL
    data[8] = static_cast<uint8_t>(code >> 8);
    data[9] = static_cast<uint8_t>(code & 0xFF);
    data[10] = 0xB1;
    data[11] = 0xA0;
    data[18] = 1;
    data[19] = 3;
    if (edit)
        edit(data);
    // All 128 bytes must add up to 0 modulo 256, so this runs after |edit|, and whatever |edit|
    // puts in byte 127 is replaced.
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    data[127] = static_cast<uint8_t>(0x100 - sum);
    return data;
}

bool writeJournal(const std::filesystem::path& dir, const std::string& export_text)
{
    std::filesystem::create_directories(dir);
    const std::filesystem::path input = dir / "entries.export";
    {
        // The block closes the stream, so the whole text is in the file before the child reads it.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out << export_text;
    }

    const std::string output = "--output=" + (dir / "system.journal").string();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        const char* argv[] = { "/lib/systemd/systemd-journal-remote", output.c_str(),
                               "--split-mode=none", input.c_str(), nullptr };
        // Its progress messages are of no interest to the test log.
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], const_cast<char* const*>(argv));
        // Reached only when execv fails; _exit ends the child without running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    std::filesystem::remove(input);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::filesystem::exists(dir / "system.journal");
}

} // namespace host::test
