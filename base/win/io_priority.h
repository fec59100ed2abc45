#ifndef BASE_WIN_IO_PRIORITY_H
#define BASE_WIN_IO_PRIORITY_H

// The kernel's I/O priority constants. Newer kernel headers (Debian 12's linux-libc-dev 6.1.194)
// name an inline function's parameter "class", which C++ does not take; the name is private to
// that function, so it is spelt otherwise while the header is read.
#define class ioprio_class
#include <linux/ioprio.h>
#undef class

#endif // BASE_WIN_IO_PRIORITY_H
