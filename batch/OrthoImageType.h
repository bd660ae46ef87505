#pragma once
// Whether the image type the ortho products are made of ("currentRenderType"
// in the project's "output" options, or the ortho dialog's answer) is one of
// the scene's image types: the one check of every ortho path (the ortho
// step in the window and in the runner, combining the orthos, the mosaic,
// the combination of every batch's orthos). The project file admits indices
// up to its option limit (core/OptionLimits.cpp), more than a scene has: an
// index beyond the scene's types names no bits, so the steps would find
// none and advise a rerun that finds none again.

#include <string>

class Scene;

// Whether 0 <= imageType < the number of the scene's image types. Quiet.
bool sceneHasImageType(const Scene& scene, int imageType);

// True when the scene has the image type (sceneHasImageType); otherwise
// false after ERROR "The image type <n> (output.currentRenderType) is not
// one of the project's <k> image types (<name>, <name>, ...): choose one of
// them". The message without its level is put into `refusal` when given,
// for a window to show it in a box.
bool isImageTypeOfScene(const Scene& scene, int imageType, std::string* refusal = nullptr);
