#pragma once
// The errors and warnings collected while a shader is parsed and converted:
// an ordered set (errors first), equal records kept once.
#include <set>

#include "Runtime/Allocator/StlAllocator.h"

namespace Prismal
{
struct ShaderError
{
    core_string message;
    core_string detail;  // e.g. the program text the error points into
    core_string origin;  // second sort key: where the record came from
    int platform = -1;   // compiler platform, -1 for front-end errors
    int line = 0;
    bool warning = false;
    bool programError = false;

    // Errors before warnings, then origin, line, platform, message.
    bool operator<(const ShaderError& other) const;
};

class ShaderErrors
{
public:
    typedef std::set<ShaderError> ErrorSet;

    // A front-end record: empty texts, platform -1.
    void AddError(const core_string& message, int line, bool warning, bool programError);
    void AddError(const ShaderError& error);
    void RemoveNonProgramErrors();
    // True when any record is not a warning.
    bool HasErrors() const;
    void Clear() { m_Errors.clear(); }

    const ErrorSet& GetErrors() const { return m_Errors; }
    size_t GetCount() const { return m_Errors.size(); }

private:
    ErrorSet m_Errors;
};
}
