#pragma once
// The PLY library's reader: "format ascii 1.0", "format binary_big_endian
// 1.0" and "format binary_little_endian 1.0", the eight value types of
// PlyElement.h, list counts of the six integral types. Reads only.
//
//   ply::PlyFile file;
//   if (!file.open(path)) ...;                       // not a PLY file
//   while (file.hasMoreElements())
//     if (auto element = file.readElement(true)) ... // header order, once each
//
// open() checks the header's frame (first line "ply", a known format line,
// only comment, element and property lines, "end_header") and returns false,
// silently, for an unreadable or non-PLY file. readElement() parses the next
// element's declaration and reads all its data; declaration errors, data
// that does not fit the file and typed-access errors are thrown as
// ply::Exception, after which the file is to be abandoned.
//
// Safe reading: every element count and list count is checked against the
// bytes left in the file before anything is sized (binary: the count times
// the smallest record; ascii: two bytes per value, one for the file's last
// value); a larger or a negative count is refused, as is data that ends
// early. An element without properties reads nothing, whatever its count.
// With `xyzAsDouble`, ascii float properties named x, y or z (any case) are
// read and kept as double. One thread at a time per reader.

#include "core/BPath.h"
#include "pointcloud/PlyElement.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ply {

class PlyInput;

class PlyFile {
 public:
  enum Format { Ascii = 0, BinaryBigEndian = 1, BinaryLittleEndian = 2 };

  PlyFile();
  ~PlyFile();
  PlyFile(const PlyFile&) = delete;
  PlyFile& operator=(const PlyFile&) = delete;

  bool open(const BPath& path);
  // Forgets the element lines and closes the file; the comments stay.
  void close();
  bool hasMoreElements() const { return cursor < elementLines.size(); }
  // Null without an open file, after the end of the file was met, or when
  // no element is left.
  std::shared_ptr<Element> readElement(bool xyzAsDouble);

  // Hands the records of a binary element of scalar properties to a visitor
  // instead of storing them: `records` points at `count` whole records, in
  // file order and the file's byte order (recordSwapped()), each property at
  // its declared place.
  using RecordVisitor = std::function<void(const char* records, size_t count)>;
  // Asked with the declared element (its properties, no values): a visitor
  // to stream its records to, or none to read the element as readElement
  // does.
  using RecordVisitorChoice = std::function<RecordVisitor(const Element& declared)>;
  // readElement, except that a binary element without list properties for
  // which `choose` gives a visitor comes back with empty columns, its records
  // having gone to the visitor block by block. The same checks and
  // exceptions as readElement.
  std::shared_ptr<Element> readElement(bool xyzAsDouble, const RecordVisitorChoice& choose);
  // Whether binary values are in the other byte order than this host's.
  bool recordSwapped() const { return format != Ascii && hostBigEndian != (format == BinaryBigEndian); }
  // The header's comment lines, trimmed, each beginning with "comment".
  const std::vector<std::string>& getComments() const { return comments; }

  int format = Ascii;
  bool hostBigEndian = false;
  size_t cursor = 0;
  std::vector<std::string> elementLines;  // "element" and "property" lines, trimmed
  std::vector<std::string> comments;

 private:
  void skipToNextElement();
  [[noreturn]] void fail(const std::string& message);

  std::unique_ptr<PlyInput> file;
  bool endOfFile_ = false;
};

}  // namespace ply
