#pragma once

#include <string>
#include <string_view>

// Stored file names (sheet pictures, recorder and table files, the console log) are kept
// relative to the project folder when they lie directly in it, so a project moved together
// with its files still finds them. "/" and "\" both count as folder separators.

// The folder part of a file name, up to and including its last separator; empty when the
// name has no folder or its last part has no extension.
std::string ProjectFolderOf(std::string_view name);
// `name` without the project folder (ProjectPath) when it lies directly in it.
std::string MakeRelative(std::string_view name);
// A bare file name is taken to lie in the project folder; names with a folder, absolute
// names and the empty name stay as they are.
std::string MakeAbsolute(std::string_view name);
