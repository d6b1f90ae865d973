#include "uFileHandling.h"

#include "uFileLoader.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolute(std::string_view name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

std::string ProjectFolderOf(std::string_view name) {
  const size_t sep = name.find_last_of("/\\");
  if (sep == std::string_view::npos) return {};
  // Only the last part's extension counts: a dot in a folder name ("/home/a.b/p/x.png")
  // must not hide the folder.
  const size_t dot = name.find('.', sep + 1);
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return std::string(name.substr(0, sep + 1));
}

std::string MakeRelative(std::string_view name) {
  const std::string& path = TFileLoad::Instance().ProjectPath;
  if (!path.empty() && ProjectFolderOf(name) == path) return std::string(name.substr(path.size()));
  return std::string(name);
}

std::string MakeAbsolute(std::string_view name) {
  if (name.empty() || !ProjectFolderOf(name).empty() || IsAbsolute(name)) return std::string(name);
  return TFileLoad::Instance().ProjectPath + std::string(name);
}
