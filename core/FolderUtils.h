#pragma once
// Paths resolved against and made relative to a project folder, and
// listings of a folder's files and sub-folders.
//
// Listings are relative to the folder given and sorted by name (byte order)
// within each folder, so that results do not depend on the file system's
// directory order. A folder that cannot be read contributes nothing; no
// function throws.

#include <filesystem>
#include <regex>
#include <vector>

// `path` unchanged when it is absolute; otherwise `folder / path`, lexically
// normalised ("." steps dropped, "name/.." pairs removed).
std::filesystem::path resolvePath(const std::filesystem::path& folder, const std::filesystem::path& path);

// The leading components (root, folders, names) that `a` and `b` share.
// Components compare byte for byte with '/' and '\' equal, or, with
// `ignoreCase`, after upper-casing each character.
std::filesystem::path commonPathPrefix(const std::filesystem::path& a, const std::filesystem::path& b,
                                       bool ignoreCase);

// `target` relative to the folder `base`, with ".." steps: base /a/b and
// target /a/c/d give ../c/d; identical paths give the empty path. When not
// even the roots agree, `target` itself. File names on this platform are
// case-sensitive, so callers compare with `ignoreCase` false.
std::filesystem::path relativePath(const std::filesystem::path& base, const std::filesystem::path& target,
                                   bool ignoreCase = false);

// The files (anything that is not a folder) of `folder`, and with `recurse`
// those of its sub-folders as "sub/name". Empty when `folder` is not a folder.
// Folder links are not followed into, so a link cycle cannot recurse forever.
std::vector<std::filesystem::path> listFilesRecursive(const std::filesystem::path& folder, bool recurse);

// The names of the immediate sub-folders of `folder`; empty when it is not one.
std::vector<std::filesystem::path> listSubfolders(const std::filesystem::path& folder);

// As listFilesRecursive, keeping the files whose lower-cased extension (from
// the last '.' of the name, dot included; empty without a dot) matches
// `extension` as a whole, for example std::regex(R"(\.jpe?g)").
std::vector<std::filesystem::path> listFilesMatching(const std::filesystem::path& folder, const std::regex& extension,
                                                     bool recurse);
