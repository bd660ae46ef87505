#pragma once
// The names of the LAS point classes 0 .. 17, the position being the class
// code ("never classified", "unclassified", "ground", ...; "write
// conductor" as the program has always shown it).

#include <string>
#include <vector>

const std::vector<std::string>& lasClassNames();
