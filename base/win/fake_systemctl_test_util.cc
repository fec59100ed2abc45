/*
 * Puts a shell script named systemctl in front of the real one, so that service code under test
 * runs against files in a folder. The script keeps its state in those files, and the scoped class
 * changes PATH and the unit folder for the whole process, then sets them again on destruction.
 */
#include "base/win/fake_systemctl_test_util.h"

#include "base/win/service_controller.h"

#include <cstdlib>
#include <fstream>

namespace base::win::test {

namespace {

// Calls are logged before the failure check, so failing ones are recorded too. With "stop-queries"
// at 2, two queries answer "deactivating" and the third "inactive".
constexpr char kFakeSystemctl[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls"
verb=$1
if [ -f "$dir/fail-$verb" ]; then echo "failing" >&2; exit "$(cat "$dir/fail-$verb")"; fi
case "$verb" in
  start)
    echo active > "$dir/state"
    if [ -x "$dir/on-start" ]; then "$dir/on-start"; fi ;;
  stop) echo deactivating > "$dir/state" ;;
  is-active)
    state=$(cat "$dir/state" 2>/dev/null || echo inactive)
    if [ "$state" = deactivating ]; then
      left=$(cat "$dir/stop-queries" 2>/dev/null || echo 0)
      if [ "$left" -le 0 ]; then state=inactive; echo inactive > "$dir/state"; fi
      echo $((left - 1)) > "$dir/stop-queries"
    fi
    echo "$state"
    [ "$state" = active ] && exit 0
    exit 3 ;;
esac
exit 0
)sh";

} // namespace

void writeFakeSystemctl(const std::filesystem::path& bin_dir)
{
    std::filesystem::create_directories(bin_dir);
    std::ofstream(bin_dir / "systemctl") << kFakeSystemctl;
    // A PATH search needs the execute bit, which a newly written file lacks.
    std::filesystem::permissions(bin_dir / "systemctl", std::filesystem::perms::owner_all);
}

ScopedFakeSystemctl::ScopedFakeSystemctl(const std::filesystem::path& folder)
    : bin_(folder / "bin"),
      units_(folder / "units")
{
    writeFakeSystemctl(bin_);
    std::filesystem::create_directories(units_);

    const char* path = getenv("PATH");
    // Copied because setenv below may invalidate the pointer from getenv.
    saved_path_ = path ? path : "";
    setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
    ServiceController::setUnitDirectoryForTesting(units_);
}

ScopedFakeSystemctl::~ScopedFakeSystemctl()
{
    setenv("PATH", saved_path_.c_str(), 1);
    ServiceController::setUnitDirectoryForTesting({});
}

} // namespace base::win::test
