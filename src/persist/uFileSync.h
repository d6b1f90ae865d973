#pragma once

#include <string>

// Puts a folder's entries on the disk, so that a file just renamed into it (a save that
// replaced the old file) is still there after a power cut. Does nothing where the system
// has no such call or makes renames durable by itself.
void SyncFolderOf(const std::string& fileName);
