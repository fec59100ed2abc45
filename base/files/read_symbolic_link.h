#ifndef BASE_FILES_READ_SYMBOLIC_LINK_H
#define BASE_FILES_READ_SYMBOLIC_LINK_H

#include <filesystem>

namespace base {

// Reads the whole target of the symbolic link |link| (for example /proc/<pid>/exe). A target that
// does not fit is an error (ENAMETOOLONG), never a cut path. On failure returns false, leaves
// |target| as it was and sets |error_code| (an errno value).
bool readSymbolicLink(const std::filesystem::path& link, std::filesystem::path* target,
                      int* error_code);

} // namespace base

#endif // BASE_FILES_READ_SYMBOLIC_LINK_H
