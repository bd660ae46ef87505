#pragma once
// A private scratch folder for one run of an external program: made fresh
// inside a given folder, readable only by this user, removed with the
// returned object (files and all).
//
// A run that is killed cannot remove its folder. So each folder holds a
// claim naming its process ("owner.txt", core/ProcessClaim.h), and making a
// new folder first removes the folders of the same prefix whose owner is a
// process of this host that has ended. Folders of running processes, of
// other machines sharing the parent, and folders without a readable owner
// (one being made at this moment) are left alone.

#include "core/BPath.h"

#include <memory>
#include <string>

class QTemporaryDir;

// The owner claim inside each private folder.
inline const char* const kPrivateFolderOwnerFile = "owner.txt";

// Removes the ended folders of `namePrefix` in `parent` (as above), logging
// INFO "Removing <path>: left by ended process <pid>" for each; returns the
// number removed. Never throws.
int removeEndedPrivateFolders(const BPath& parent, const std::string& namePrefix);

// Makes `parent` when it is missing, removes its ended folders of
// `namePrefix`, then makes a new folder "<namePrefix>XXXXXX" in it and writes
// its owner claim. Null, after an ERROR naming `parent` and the reason, when
// the folder cannot be made (or its claim cannot be written: the folder is
// then removed again). Callers include <QTemporaryDir>.
std::unique_ptr<QTemporaryDir> makePrivateFolder(const BPath& parent, const std::string& namePrefix);
