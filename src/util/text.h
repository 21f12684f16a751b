// Helpers shared by every reader of the tool's text files: cutting a line at
// its line end, splitting a comma-separated line in place, and deriving a
// companion file name by its extension.  Text is NUL-terminated and may be of
// any length; nothing here allocates except replace_extension's result.
#pragma once

#include <string>
#include <string_view>

namespace sigprep {

// A FieldList is the caller's array of pointers into a split line: 8 entries
// for list, search-list, span and index lines, 16 for recording rows.
template <int Capacity>
using FieldList = char* [Capacity];
inline constexpr int kLineFieldCapacity = 8;
inline constexpr int kRowFieldCapacity = 16;

// Cuts `line` in place at its first CR or LF (everything after is dropped).
void trim_line_end(char* line);

// Splits `line` in place at its commas into at most `capacity` fields and
// returns how many were found.  Fields are not trimmed; a field that starts
// with a double quote runs to the next quote (commas between do not split,
// both quotes stay); a comma right before the end adds no empty field.  When
// `capacity` fields are found the last one is still cut at its comma and the
// rest of the line is left unsplit.  Entries at and after the count are left
// untouched.
// REQUIRES: capacity >= 1, `fields` has room for `capacity` pointers.
int split_fields(char* line, char** fields, int capacity);

// `path` with everything after its last dot replaced by `extension`, or
// "." + `extension` appended when it has no dot.  The whole path is searched,
// so the last dot may lie in a folder name.
std::string replace_extension(std::string_view path, std::string_view extension);

// True when the dot that replace_extension replaces from lies before the
// file name of `path` ("./set", "../set", "runs/v1.2/set"): the derived
// names then lose the file name, and part of the folder with it.
bool extension_dot_in_folder(std::string_view path);

}  // namespace sigprep
