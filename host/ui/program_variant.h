#ifndef HOST_UI_PROGRAM_VARIANT_H
#define HOST_UI_PROGRAM_VARIANT_H

namespace host {

// The host's windows come in two builds: the standalone host user interface's and the main
// program's, which differ in their look and in a few choices they offer.
enum class ProgramVariant
{
    HOST,
    MAIN_PROGRAM
};

} // namespace host

#endif // HOST_UI_PROGRAM_VARIANT_H
