// Settings as GIO reads them back from the backend. Kept apart from the
// OS/2 declarations, whose TRUE and FALSE GLib defines too.
#pragma once

#include <string>
#include <vector>

// The values of `keys` of schema `schemaId`, each followed by a NUL: the
// text of a text key, "<no such key>" or "<not text>" otherwise. Empty when
// the schema is not installed.
std::string StoredValues(const char* schemaId, const std::vector<std::string>& keys);
