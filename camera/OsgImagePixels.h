#pragma once
// Pixel access, clearing and hole filling of the textures that photos are
// projected into. Textures are unsigned-byte RGB or RGBA osg::Images,
// addressed by column s and row t. A hole is an RGBA pixel with alpha 0.

#include <osg/Image>

#include <cstdint>

// The pixel at (s, t): RGBA as stored, RGB with alpha 255; for another
// pixel format the outputs are left as they were. False when (s, t) lies
// outside the image.
bool getPixel(const osg::Image& image, int s, int t, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b,
              std::uint8_t& a);

// The integer mean of the opaque (alpha not 0) pixels among the eight
// neighbours of (s, t) inside the image; false when there is none.
bool averageNeighbourPixels(const osg::Image& image, int s, int t, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b,
                            std::uint8_t& a);

// Writes one pixel of an unsigned-byte RGBA (all four values) or RGB (r, g,
// b) image; any other image gets the WARN line "setPixel: Format not
// supported". A pixel outside the image is ignored. Does not mark the image
// modified.
void setPixel(osg::Image& image, int s, int t, int r, int g, int b, int a);

// Sets every pixel of an unsigned-byte RGBA or RGB image and marks it
// modified, so that the renderer uploads it again. Nothing for a null image;
// WARN "clearImage: Format not implimented" or "clearImage: Data type not
// implimented" for other images.
void clearImage(osg::Image* image, int r, int g, int b, int a);

// Grows the opaque area of an unsigned-byte RGBA image into its holes, one
// pixel per round: each round gives every hole with an opaque neighbour the
// mean colour of its opaque neighbours (taken from the image as it was
// before the round) and alpha 255. At most 15 rounds are applied, so holes
// further than 15 pixels from any opaque pixel stay. Logs each round at
// INFO. Other images are left alone; the image is not marked modified.
void fillImageHoles(osg::Image& image);
