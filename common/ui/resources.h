#ifndef COMMON_UI_RESOURCES_H
#define COMMON_UI_RESOURCES_H

namespace common {

// Registers the pictures (":/img/...") and the shared translations (":/tr/...") of this
// library, before the application object, which looks for translations when it is built. A
// static library's resources are not linked in unless something asks for them. Safe to call more
// than once.
void initCommonUiResources();

} // namespace common

#endif // COMMON_UI_RESOURCES_H
