#pragma once
// A private scratch folder for one run of an external program: made fresh
// inside a given folder, readable only by this user, removed with the
// returned object (files and all).

#include "core/BPath.h"

#include <memory>
#include <string>

class QTemporaryDir;

// Makes `parent` when it is missing, then a new folder "<namePrefix>XXXXXX"
// in it. Null, after an ERROR naming `parent` and the reason, when the
// folder cannot be made. Callers include <QTemporaryDir>.
std::unique_ptr<QTemporaryDir> makePrivateFolder(const BPath& parent, const std::string& namePrefix);
