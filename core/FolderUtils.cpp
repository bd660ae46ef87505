#include "core/FolderUtils.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace fs = std::filesystem;

namespace {

bool sameCharacter(char a, char b, bool ignoreCase) {
  if (ignoreCase) return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  const bool slashA = a == '/' || a == '\\';
  const bool slashB = b == '/' || b == '\\';
  return a == b || (slashA && slashB);
}

bool sameComponent(const fs::path& a, const fs::path& b, bool ignoreCase) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!sameCharacter(x[i], y[i], ignoreCase)) return false;
  return true;
}

// A trailing separator shows up as an empty last component; it names no
// folder level and is left out.
std::vector<fs::path> componentsOf(const fs::path& path) {
  std::vector<fs::path> components;
  for (const fs::path& component : path)
    if (!component.empty()) components.push_back(component);
  return components;
}

std::string lowerCaseExtension(const fs::path& name) {
  const std::string text = name.filename().string();
  if (text == "." || text == "..") return {};
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = text.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

struct FolderEntry {
  fs::path name;
  bool isFolder = false;
  bool isLink = false;
};

std::vector<FolderEntry> readFolder(const fs::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    FolderEntry entry;
    entry.name = it->path().filename();
    entry.isFolder = it->is_directory(typeError);
    entry.isLink = it->is_symlink(typeError);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name.native() < b.name.native(); });
  return entries;
}

template <class Keep>
void collectFiles(const fs::path& folder, const fs::path& prefix, bool recurse, const Keep& keep,
                  std::vector<fs::path>& files) {
  for (const FolderEntry& entry : readFolder(folder)) {
    if (!entry.isFolder) {
      if (keep(entry.name)) files.push_back(prefix / entry.name);
    } else if (recurse && !entry.isLink) {
      collectFiles(folder / entry.name, prefix / entry.name, recurse, keep, files);
    }
  }
}

}  // namespace

fs::path resolvePath(const fs::path& folder, const fs::path& path) {
  if (path.is_absolute()) return path;
  return (folder / path).lexically_normal();
}

fs::path commonPathPrefix(const fs::path& a, const fs::path& b, bool ignoreCase) {
  fs::path prefix;
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end() && sameComponent(*i, *j, ignoreCase); ++i, ++j) prefix /= *i;
  return prefix;
}

fs::path relativePath(const fs::path& base, const fs::path& target, bool ignoreCase) {
  const std::vector<fs::path> from = componentsOf(base);
  const std::vector<fs::path> to = componentsOf(target);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && sameComponent(from[common], to[common], ignoreCase)) ++common;
  if (common == 0 && (base.has_root_path() || target.has_root_path())) return target;
  fs::path up;
  for (std::size_t k = common; k < from.size(); ++k) up /= "..";
  fs::path down;
  for (std::size_t k = common; k < to.size(); ++k) down /= to[k];
  return resolvePath(up, down);
}

std::vector<fs::path> listFilesRecursive(const fs::path& folder, bool recurse) {
  std::vector<fs::path> files;
  collectFiles(folder, fs::path(), recurse, [](const fs::path&) { return true; }, files);
  return files;
}

std::vector<fs::path> listSubfolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  for (const FolderEntry& entry : readFolder(folder))
    if (entry.isFolder) folders.push_back(entry.name);
  return folders;
}

std::vector<fs::path> listFilesMatching(const fs::path& folder, const std::regex& extension, bool recurse) {
  std::vector<fs::path> files;
  collectFiles(
      folder, fs::path(), recurse,
      [&extension](const fs::path& name) { return std::regex_match(lowerCaseExtension(name), extension); }, files);
  return files;
}
