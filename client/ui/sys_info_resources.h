#ifndef CLIENT_UI_SYS_INFO_RESOURCES_H
#define CLIENT_UI_SYS_INFO_RESOURCES_H

namespace client {

// Registers the icons of the system-information viewer; they live in a static library, whose
// resource object the linker would otherwise leave out. Safe to call any number of times.
void initSysInfoResources();

} // namespace client

#endif // CLIENT_UI_SYS_INFO_RESOURCES_H
