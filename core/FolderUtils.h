#pragma once
// Paths resolved against and made relative to a project folder, and
// listings of a folder's files and sub-folders.
//
// Listings are relative to the folder given and sorted by name (byte order)
// within each folder, so that results do not depend on the file system's
// directory order. A folder that cannot be read contributes nothing; no
// function throws.

#include "core/BPath.h"

#include <regex>
#include <vector>

// `path` made absolute against the current working folder and lexically
// normalised, without a trailing separator; links are not resolved. A path
// kept (a project folder, a file name a layer or list holds) is made
// absolute once, when it enters, so that it names the same file whatever is
// joined to it later and after the working folder changes. As given
// (normalised) when the current folder cannot be told.
BPath absolutePath(const BPath& path);

// `path` unchanged when it is absolute; otherwise `folder / path`, lexically
// normalised ("." steps dropped, "name/.." pairs removed).
BPath resolvePath(const BPath& folder, const BPath& path);

// True when `path` names something strictly inside `folder` (at any depth),
// comparing both made absolute against the current folder and lexically
// normalised (so a folder given as ".", "./x" or "x/.." holds what lies in
// the folder it names), component by component and byte for byte: no other
// file-system access, so a link inside the folder counts as inside. False
// for the folder itself, for a path that climbs out of it with "..", and for
// an empty folder.
bool isInsideFolder(const BPath& folder, const BPath& path);

// The leading components (root, folders, names) that `a` and `b` share.
// Components compare byte for byte with '/' and '\' equal, or, with
// `ignoreCase`, after upper-casing each character.
BPath commonPathPrefix(const BPath& a, const BPath& b,
                                       bool ignoreCase);

// `target` relative to the folder `base`, with ".." steps: base /a/b and
// target /a/c/d give ../c/d; identical paths give the empty path. When not
// even the roots agree, `target` itself. File names on this platform are
// case-sensitive, so callers compare with `ignoreCase` false.
BPath relativePath(const BPath& base, const BPath& target,
                                   bool ignoreCase = false);

// The files (anything that is not a folder) of `folder`, and with `recurse`
// those of its sub-folders as "sub/name". Empty when `folder` is not a folder.
// Folder links are not followed into, so a link cycle cannot recurse forever.
std::vector<BPath> listFilesRecursive(const BPath& folder, bool recurse);

// The names of the immediate sub-folders of `folder`; empty when it is not one.
std::vector<BPath> listSubfolders(const BPath& folder);

// As listFilesRecursive, keeping the files whose lower-cased extension (from
// the last '.' of the name, dot included; empty without a dot) matches
// `extension` as a whole, for example std::regex(R"(\.jpe?g)").
std::vector<BPath> listFilesMatching(const BPath& folder, const std::regex& extension,
                                                     bool recurse);
