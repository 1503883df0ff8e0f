/*
 * Orders the records and edits the set that holds them, so the comparison also decides which
 * records count as duplicates.
 */
#include "Runtime/Shaders/ShaderErrors.h"

namespace Prismal
{
// detail and programError are not compared: records that differ only there count as equal, and the
// one inserted first stays.
bool ShaderError::operator<(const ShaderError& other) const
{
    if (warning != other.warning)
        return !warning;
    if (const int c = origin.compare(other.origin); c != 0)
        return c < 0;
    if (line != other.line)
        return line < other.line;
    if (platform != other.platform)
        return platform < other.platform;
    return message.compare(other.message) < 0;
}

void ShaderErrors::AddError(const core_string& message, int line, bool warning, bool programError)
{
    ShaderError error;
    error.message = message;
    error.line = line;
    error.warning = warning;
    error.programError = programError;
    m_Errors.insert(error);
}

void ShaderErrors::AddError(const ShaderError& error)
{
    m_Errors.insert(error);
}

void ShaderErrors::RemoveNonProgramErrors()
{
    // Erasing invalidates the iterator, so the loop continues from the one erase returns.
    for (ErrorSet::iterator it = m_Errors.begin(); it != m_Errors.end();)
        it = it->programError ? std::next(it) : m_Errors.erase(it);
}

bool ShaderErrors::HasErrors() const
{
    for (const ShaderError& error : m_Errors)
        if (!error.warning)
            return true;
    return false;
}
}
