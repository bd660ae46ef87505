#pragma once
// The image types (spectral bands) a photo can have. A new scene starts with
// the default list; a camera's image-type index points into its scene's list.

#include <string>
#include <vector>

// "RGB", "Infrared", "Grayscale", "Other".
const std::vector<std::string>& defaultImageTypes();

// The name given for an image-type index outside a scene's list.
inline const char* const fallbackImageType = "RGB";
