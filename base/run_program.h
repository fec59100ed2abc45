#ifndef BASE_RUN_PROGRAM_H
#define BASE_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace base {

// Runs argv[0] (looked up in PATH when it has no slash) with the given arguments, each one argv
// element, no shell; waits for it. |output| receives its standard output; its input is empty.
// False with errno set when it could not be started; |exit_code| is 128 + the signal number for
// a program that was killed.
bool runProgram(const std::vector<std::string>& argv, int* exit_code, std::string* output = nullptr);

} // namespace base

#endif // BASE_RUN_PROGRAM_H
