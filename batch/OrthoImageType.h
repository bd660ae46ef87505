#pragma once
// Whether the image type the ortho products are made of ("currentRenderType"
// in the project's "output" options, or the ortho dialog's answer) is one
// they can be made of: one of the scene's image types that has a placed
// photo. The one check of every ortho path (the ortho dialog's answer, the
// ortho step in the window and in the runner, combining the orthos, the
// mosaic, the combination of every batch's orthos), made before anything
// is made or removed.
//
// The project file admits indices up to its option limit
// (core/OptionLimits.cpp), more than a scene has: an index beyond the
// scene's types names no bits. A type of the list that no placed photo has
// (the four default types of an RGB flight, a type whose photos the
// structure from motion could not place) names none either: the bits are
// rendered from the placed (estimated) photos only, so its rendering would
// be done with "0 of 0", and combining would remove the tiles that another
// type left in the same results folder, then find no bit and advise a rerun
// that finds none again.

#include <string>

class Scene;

// Whether 0 <= imageType < the number of the scene's image types. Quiet.
bool sceneHasImageType(const Scene& scene, int imageType);

// Whether the scene has the image type (sceneHasImageType) and at least one
// placed (estimated) photo of it, whose bit the ortho step renders. Quiet.
bool sceneHasPlacedPhotoOfType(const Scene& scene, int imageType);

// True when the scene has a placed photo of the image type
// (sceneHasPlacedPhotoOfType); otherwise false after one ERROR:
// - for an index beyond the scene's types: "The image type <n>
//   (output.currentRenderType) is not one of the project's <k> image types
//   (<name>, <name>, ...): choose one of them";
// - for a type of the list without a placed photo: "The image type <n>
//   "<name>" (output.currentRenderType) has no placed photo in the project:
//   choose one that has (<i> "<name>", <j> "<name>", ...)", or, when no type
//   has one, "... has no placed photo in the project, nor has any other
//   image type: place the photos with the structure from motion first".
// The message without its level is put into `refusal` when given, for a
// window to show it in a box.
bool isImageTypeOfScene(const Scene& scene, int imageType, std::string* refusal = nullptr);
