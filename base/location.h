#ifndef BASE_LOCATION_H
#define BASE_LOCATION_H

#include <string>

namespace base {

// Where in the source an operation was requested from; passed to code that logs its caller.
class Location
{
public:
    Location() = default;
    Location(const char* function_name, const char* file_name, int line_number,
             const void* program_counter);

    static Location createFromHere(const char* function_name, const char* file_name,
                                   int line_number);

    const char* functionName() const { return function_name_; }
    const char* fileName() const { return file_name_; }
    int lineNumber() const { return line_number_; }
    const void* programCounter() const { return program_counter_; }

    // "function@file.cc:12", or "pc:<address>" when the names are unknown.
    std::string toString() const;

private:
    const char* function_name_ = nullptr;
    const char* file_name_ = nullptr;
    int line_number_ = -1;
    const void* program_counter_ = nullptr;
};

} // namespace base

#define FROM_HERE base::Location::createFromHere(__func__, __FILE__, __LINE__)

#endif // BASE_LOCATION_H
