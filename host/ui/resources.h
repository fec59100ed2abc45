#ifndef HOST_UI_RESOURCES_H
#define HOST_UI_RESOURCES_H

namespace host {

// Registers the host user interface's images and translations (before the application object,
// which looks for translations when it is built); a static library's resources are not registered
// by themselves. Safe to call more than once.
void initHostUiResources();

} // namespace host

#endif // HOST_UI_RESOURCES_H
