/*
 * Collects the bodies of one symbol's blocks by text search, pairing each opener with its "#endif"
 * by counting nesting depth, and optionally gathers the text outside them.
 */
#include "Runtime/Shaders/ShaderSourceBlocks.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips "#endif" and the one character after it (normally a line break).
const size_t kEndifSkip = 7;
}

// With symbol X, "A\n#ifdef X\nB\n#endif\nC" returns "\nB\n" and leaves "A\nC". A null remainder
// is allowed, but it must not be the source itself, because it is cleared first.
core_string ExtractIfdefBlocks(const char* symbol, const core_string& source, core_string* remainder)
{
    const core_string opener = core_string("#ifdef ") + symbol;
    core_string result;
    if (remainder != nullptr)
        remainder->clear();

    bool found = false;
    size_t lastEndif = 0; // start of the previous matching "#endif"
    size_t search = 0;
    while (true)
    {
        const size_t at = source.find(opener, search);
        if (at == core_string::npos)
            break;
        const size_t bodyStart = at + opener.size();
        // Requires a blank after the symbol, so a search for FOO does not match "#ifdef FOOBAR".
        if (bodyStart >= source.size() || !IsBlank(source[bodyStart]))
        {
            search = bodyStart;
            continue;
        }
        int depth = 1;
        size_t scan = bodyStart;
        size_t endif = core_string::npos;
        while (depth > 0)
        {
            const size_t nextEndif = source.find("#endif", scan);
            if (nextEndif == core_string::npos)
                break;
            const size_t nextIf = source.find("#if", scan);
            // "#if" also matches "#ifdef" and "#ifndef", so each nested form raises the depth. An
            // "#else" is not looked for and stays in the body.
            if (nextIf != core_string::npos && nextIf < nextEndif)
            {
                ++depth;
                scan = nextIf + 1;
            }
            else
            {
                --depth;
                scan = nextEndif + 1;
                if (depth == 0)
                    endif = nextEndif;
            }
        }
        if (endif == core_string::npos)
            break; // unfinished: neither extracted nor removed
        result.append(source, bodyStart, endif - bodyStart);
        if (remainder != nullptr)
        {
            const size_t from = found ? lastEndif + kEndifSkip : 0;
            if (from < at)
                remainder->append(source, from, at - from);
        }
        found = true;
        lastEndif = endif;
        search = endif + 1;
    }
    // The tail includes an unfinished block, if there was one.
    if (remainder != nullptr)
    {
        if (!found)
            *remainder = source;
        else if (lastEndif + kEndifSkip < source.size())
            remainder->append(source, lastEndif + kEndifSkip, core_string::npos);
    }
    return result;
}
