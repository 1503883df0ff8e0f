#pragma once
// HTTP headers as an ordered map, one entry per name. Names compare
// byte-wise after folding only the letters A-Z to lower case, so
// "Content-Type" and "content-type" are one name; a name that is a prefix of
// another sorts first. The text forms are the ones the web connection gives
// and scripts read.
#include <cstddef>

#include "Runtime/Allocator/StlAllocator.h"

struct HeaderNameLess
{
    bool operator()(const core_string& a, const core_string& b) const;
};

typedef core_map<core_string, core_string, kMemWebRequest, HeaderNameLess> HTTPHeaderMap;

// A new name is added; an existing one keeps the spelling it was first stored
// with and takes the new value (the last of repeated headers wins).
void SetHTTPHeader(HTTPHeaderMap& headers, const core_string& name, const core_string& value);

// Reads "Name: value" lines (LF, CR or CR LF ended) into the map. Names are
// kept as written up to the colon; values lose leading blanks and keep
// trailing ones. Lines without a colon are skipped; text that ends inside a
// name adds nothing more.
void ParseHTTPHeaders(HTTPHeaderMap& headers, const char* text, size_t length);

// "Name: value\r\n" per entry in map order; "" for an empty map.
core_string HTTPHeadersToText(const HTTPHeaderMap& headers);
