#pragma once
// The one error type of the workbook layer: a message a user can act on, naming the file.

#include <stdexcept>
#include <string>

namespace quenlo {

class WorkbookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quenlo
