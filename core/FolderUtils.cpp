/*
 * Path arithmetic and folder listing on std::filesystem. The path helpers compare paths component
 * by component, optionally ignoring case, and normalise lexically without touching the disk;
 * absolutePath alone consults the current folder. Listings go through readFolder, which gives a
 * folder's entries sorted by their name bytes, and collectFiles, which walks them depth first and
 * keeps the files a predicate accepts as paths relative to the starting folder.
 */
#include "core/FolderUtils.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool sameCharacter(char a, char b, bool ignoreCase) {
  // With ignoreCase, characters compare by their upper-case form; without it, '/' and '\\' also
  // match each other.
  if (ignoreCase) return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  const bool slashA = a == '/' || a == '\\';
  const bool slashB = b == '/' || b == '\\';
  return a == b || (slashA && slashB);
}

bool sameComponent(const BPath& a, const BPath& b, bool ignoreCase) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!sameCharacter(x[i], y[i], ignoreCase)) return false;
  return true;
}

// A trailing separator shows up as an empty last component; it names no
// folder level and is left out.
std::vector<BPath> componentsOf(const BPath& path) {
  std::vector<BPath> components;
  for (const BPath& component : path)
    if (!component.empty()) components.push_back(component);
  return components;
}

std::string lowerCaseExtension(const BPath& name) {
  const std::string text = name.filename().string();
  // "." and ".." contain a dot but have no extension. "Photo.JPG" gives ".jpg", "a.tar.gz" gives
  // ".gz" and a name without a dot gives nothing.
  if (text == "." || text == "..") return {};
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = text.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

struct FolderEntry {
  BPath name;
  bool isFolder = false;
  bool isLink = false;
};

std::vector<FolderEntry> readFolder(const BPath& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return entries;
  // Iteration stops at the first error and keeps the entries read so far; an entry whose type
  // cannot be read counts as neither folder nor link.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    FolderEntry entry;
    entry.name = it->path().filename();
    entry.isFolder = it->is_directory(typeError);
    entry.isLink = it->is_symlink(typeError);
    entries.push_back(std::move(entry));
  }
  // Sorted by raw bytes so that listings come in a fixed order: "B.jpg" comes before "a.jpg".
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name.native() < b.name.native(); });
  return entries;
}

template <class Keep>
void collectFiles(const BPath& folder, const BPath& prefix, bool recurse, const Keep& keep,
                  std::vector<BPath>& files) {
  for (const FolderEntry& entry : readFolder(folder)) {
    if (!entry.isFolder) {
      if (keep(entry.name)) files.push_back(prefix / entry.name);
    } else if (recurse && !entry.isLink) {
      collectFiles(folder / entry.name, prefix / entry.name, recurse, keep, files);
    }
  }
}

}  // namespace

BPath absolutePath(const BPath& path) {
  std::error_code error;
  const BPath absolute = fs::absolute(path, error);
  BPath normal = (error ? path : absolute).lexically_normal();
  // "/a/b/" normalises to a path with an empty file name; parent_path drops the trailing separator
  // and gives "/a/b". The root "/" has no relative path and stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

BPath resolvePath(const BPath& folder, const BPath& path) {
  // An absolute path is returned without normalising.
  if (path.is_absolute()) return path;
  return (folder / path).lexically_normal();
}

bool isInsideFolder(const BPath& folder, const BPath& path) {
  if (folder.empty()) return false;
  // Absolute, so that ".", "./x" and "x/.." compare as the folders they name.
  const BPath base = absolutePath(folder);
  const BPath target = absolutePath(path);
  auto t = target.begin();
  bool anyBase = false;
  for (const BPath& component : base) {
    if (component.empty()) continue;  // the empty name after a trailing separator
    if (t == target.end() || *t != component) return false;
    anyBase = true;
    ++t;
  }
  // Normalised, ".." can only lead what is left.
  for (; t != target.end(); ++t)
    if (!t->empty()) return anyBase && *t != "..";
  return false;
}

BPath commonPathPrefix(const BPath& a, const BPath& b, bool ignoreCase) {
  BPath prefix;
  auto i = a.begin();
  auto j = b.begin();
  // Stops at the first differing component: /a/b/c and /a/b/d give /a/b.
  for (; i != a.end() && j != b.end() && sameComponent(*i, *j, ignoreCase); ++i, ++j) prefix /= *i;
  return prefix;
}

BPath relativePath(const BPath& base, const BPath& target, bool ignoreCase) {
  const std::vector<BPath> from = componentsOf(base);
  const std::vector<BPath> to = componentsOf(target);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && sameComponent(from[common], to[common], ignoreCase)) ++common;
  // Nothing shared and one side rooted: no relative route exists, so the target is returned as it
  // is.
  if (common == 0 && (base.has_root_path() || target.has_root_path())) return target;
  BPath up;
  // One ".." per base component below the shared part: base a/b/c and target a/d/e give ../../d/e.
  for (std::size_t k = common; k < from.size(); ++k) up /= "..";
  BPath down;
  for (std::size_t k = common; k < to.size(); ++k) down /= to[k];
  return resolvePath(up, down);
}

std::vector<BPath> listFilesRecursive(const BPath& folder, bool recurse) {
  std::vector<BPath> files;
  collectFiles(folder, BPath(), recurse, [](const BPath&) { return true; }, files);
  return files;
}

std::vector<BPath> listSubfolders(const BPath& folder) {
  std::vector<BPath> folders;
  // is_directory follows links, so links to folders are listed too.
  for (const FolderEntry& entry : readFolder(folder))
    if (entry.isFolder) folders.push_back(entry.name);
  return folders;
}

std::vector<BPath> listFilesMatching(const BPath& folder, const std::regex& extension, bool recurse) {
  std::vector<BPath> files;
  collectFiles(
      folder, BPath(), recurse,
      [&extension](const BPath& name) { return std::regex_match(lowerCaseExtension(name), extension); }, files);
  return files;
}
