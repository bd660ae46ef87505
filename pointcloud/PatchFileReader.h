#pragma once
// The reader of patch files, the text files of dense multi-view matching in
// the PMVS patch layout (extension ".patch"), as the dense matcher and the
// dense point layer write them:
//
//   PATCHES                     the whole first line
//   N                           the announced number of records
//   then per record nine lines:
//   PATCHS                      the whole line; other lines where a record
//                               should begin are passed over
//   x y z 1                     position (doubles)
//   nx ny nz 0                  normal
//   c d a [avg]                 scores: correlation, dScale, aScale and
//                               avgScale (1.0 when the line has three)
//   n                           number of images that see the patch
//   i1 i2 ...                   their image numbers (may be empty)
//   m                           number of bad images
//   j1 j2 ...                   their image numbers (may be empty)
//   r g b                       colour, or an empty line
//
// Lines end in LF, CR LF, CR or LF CR. Values are split at blanks (runs of
// blanks count as one separator; a tab does not separate). Numbers are read
// by the C library's rules with '.' as the decimal point whatever the
// locale: the leading number of a token, 0 when there is none. A line with
// fewer than three values leaves that part of the record at its initial
// value. Image numbers are whole unsigned 32-bit decimal numbers; other
// tokens on those lines are skipped. Colours are taken modulo 256, alpha
// 255. Lines holding text where numbers belong are counted and reported in
// one WARN line.
//
// The eighth line after "PATCHS" is taken as the colour line wherever it
// falls, so in a file whose records lack it every second record is lost.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>

#include <string>
#include <vector>

// Reads the records of `path` into the outputs, one entry per record read:
// positions in double precision (as in the file; the caller shifts them),
// the normals and colours when those arrays are given (null: left alone),
// the four scores and the two image-number lists. `colorsRead` is cleared
// first and set when a colour was stored.
//
// Entries start as (0, 0, 0), normal (0, 0, 0), colour (0, 0, 0, 255),
// scores 0 and empty lists; colours already in the array keep their values
// until a record replaces them. A count N larger than the file can hold (a
// record takes at least 15 bytes) does not size anything beyond that: the
// lists grow as records arrive. Extra records after N are ignored.
//
// False, after one ERROR line with the quoted path, when the file cannot be
// opened or its first line is not exactly "PATCHES"; only `colorsRead` has
// then changed. Otherwise true, also for a file that ends early or is cut
// inside a record: then the outputs hold the complete records read and a
// WARN line gives both counts. Logs "Reading <N> patches", "Time: <s>" and
// "Read <n> patches (of expected <N>)" at INFO.
bool readPatchFile(const BPath& path, std::vector<Eigen::Vector3d>& positions, osg::Vec3Array* normals,
                   osg::Vec4ubArray* colors, std::vector<float>& correlation, std::vector<float>& dScale,
                   std::vector<float>& aScale, std::vector<float>& avgScale,
                   std::vector<std::vector<unsigned int>>& views, std::vector<std::vector<unsigned int>>& badViews,
                   bool& colorsRead);

// Splits `line` at `separator`: `buffer` receives a copy of the line with
// every separator replaced by a NUL character and `tokens` (cleared first)
// a pointer to the start of every token in it. With `dropEmpty` an empty
// token (two separators in a row, or one at the start) is not listed,
// except the token after the last separator, which is always listed, even
// when empty. The pointers stay valid until `buffer` changes.
void splitLine(std::vector<const char*>& tokens, const std::string& line, char separator, bool dropEmpty,
               std::vector<char>& buffer);
