/*
 * Writes small PLY headers and bodies into a temporary folder, opens them with PlyFile, and checks
 * either the columns that readElement returns or the exact text of the ply::Exception it throws. A
 * file is read by calling open, then readElement once per element in header order. After a failed
 * open, or once the elements are used up, hasMoreElements is false and readElement returns
 * nullptr. Binary bodies are built with PlyBytes in either byte order, so one set of values can be
 * compared across the ascii, little-endian and big-endian encodings. In the data-error cases the
 * reader stops after the throw, so the next readElement returns nullptr.
 */
#include "pointcloud/PlyFile.h"

#include "PlyBytes.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The lists of a list column, one vector per item.
template <class T>
std::vector<std::vector<T>> nested(const ply::ListColumn<T>& column) {
  std::vector<std::vector<T>> lists;
  // Copies each item's list out of the column into its own vector. gtest can then compare the
  // result with a nested initializer and print any difference.
  for (size_t i = 0; i < column.size(); ++i) lists.emplace_back(column[i].begin(), column[i].end());
  return lists;
}

// write(name, text) stores the text in the temporary folder and returns a path that open accepts,
// as its use throughout these tests shows.
class PlyLibrary : public TempFolderTest {
 protected:
  // The first element of a file with this header body and data, or the
  // message it throws.
  std::string firstElementError(const std::string& body, const std::string& data = "") {
    ply::PlyFile file;
    // The caller gives only element and property lines; the ply line, the ascii format line and
    // end_header are added here. The three kinds of result stay apart: "(not opened)" for a failed
    // open, "(no error)" for a successful read, and otherwise the exception text.
    if (!file.open(write("e.ply", "ply\nformat ascii 1.0\n" + body + "end_header\n" + data))) return "(not opened)";
    try {
      file.readElement(true);
    } catch (const ply::Exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// Type codes 0 to 7 follow the order of the names below, in both the classic and the sized
// spelling. Code 8 names a list, and 9 reads back as bad_type.
TEST(PlyTypes, NamesAndCodes) {
  const char* names[] = {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"};
  // The sized names other programs write (Open3D's "uint32" face indices).
  const char* sizedNames[] = {"int8", "uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
  for (int type = 0; type < 8; ++type) {
    EXPECT_EQ(ply::typeFromName(names[type]), type);
    EXPECT_EQ(ply::typeFromName(sizedNames[type]), type);
    EXPECT_EQ(ply::typeName(type), names[type]);
  }
  // Name matching is exact. Case matters, a trailing space fails, "list" is not an item type, and
  // 64-bit sizes are unknown.
  for (const char* other : {"list", "Float", "", "uchar ", "int64", "Float32"}) EXPECT_EQ(ply::typeFromName(other), 9);
  EXPECT_EQ(ply::typeName(8), "list");
  // Any code outside 0 to 8, whether 9, negative or far above, names as bad_type.
  EXPECT_EQ(ply::typeName(9), "bad_type");
  EXPECT_EQ(ply::typeName(-1), "bad_type");
  EXPECT_EQ(ply::typeName(42), "bad_type");
}

// Each text must fail in open, not later. A refused file holds no elements, so readElement returns
// nullptr rather than throwing.
TEST_F(PlyLibrary, OpenRefusesWhatIsNoPlyHeader) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The format line must match exactly, so a doubled blank fails it. obj_info lines are refused
  // rather than skipped, and a property needs an element before it.
  const Case cases[] = {
      {"wrong first line", "ply2\nformat ascii 1.0\nend_header\n"},
      {"version 2.0", "ply\nformat ascii 2.0\nend_header\n"},
      {"two blanks in the format line", "ply\nformat  ascii 1.0\nend_header\n"},
      {"object information line", "ply\nformat ascii 1.0\nobj_info made by hand\nelement vertex 0\nend_header\n"},
      {"property before any element", "ply\nformat ascii 1.0\nproperty float x\nelement vertex 0\nend_header\n"},
      {"no end_header", "ply\nformat ascii 1.0\nelement vertex 0\n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ply::PlyFile file;
    EXPECT_FALSE(file.open(write("bad.ply", c.text)));
    EXPECT_FALSE(file.hasMoreElements());
    EXPECT_EQ(file.readElement(true), nullptr);
  }
  ply::PlyFile file;
  // missing.ply is never written, so open must also fail for a path with no file behind it.
  EXPECT_FALSE(file.open(path("missing.ply")));
}

// Header lines may end in CR LF, blank lines are skipped, and a 3000-character comment survives
// whole, including its "comment " prefix. Unlike the format line, the element line accepts two
// blanks before its count. The data lines use plain LF.
TEST_F(PlyLibrary, HeaderToleratesBlankLinesCarriageReturnsAndLongComments) {
  const std::string longComment = "comment " + std::string(3000, 'c');
  ply::PlyFile file;
  ASSERT_TRUE(file.open(write("ok.ply", "ply\r\nformat ascii 1.0\r\n\r\n" + longComment +
                                            "\r\nelement vertex  2\r\nproperty float x\r\nend_header\r\n1\n2\n")));
  ASSERT_EQ(file.getComments().size(), 1u);
  EXPECT_EQ(file.getComments()[0], longComment);
  // Each readElement returns the next element as a shared_ptr; get<float> returns that property's
  // column, one value per item.
  std::shared_ptr<ply::Element> vertex = file.readElement(false);
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(vertex->name, "vertex");
  EXPECT_EQ(vertex->get<float>("x"), (std::vector<float>{1, 2}));
  EXPECT_FALSE(file.hasMoreElements());
  EXPECT_EQ(file.readElement(false), nullptr);
}

// Each body is followed by the data "1\n", so the declaration is the only thing that can fail. An
// element line needs exactly three tokens, and its count must be a whole number of 0 or more.
// 18446744073709551616 is 2^64, one more than uint64 holds, and it draws a separate message. The
// checks cover bad item types, bad list keywords, non-integral list counters (including the sized
// name float32) and property lines with neither 3 nor 5 tokens.
TEST_F(PlyLibrary, DeclarationErrorsGiveTheirMessages) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"element vertex\n", "Expected 3 tokens when parsing line 'element vertex'"},
      {"element vertex 1 2\n", "Expected 3 tokens when parsing line 'element vertex 1 2'"},
      {"element vertex 2x\n", "Element 'vertex' declares '2x' items: the count is not a whole number of 0 or more"},
      {"element vertex -5\n", "Element 'vertex' declares '-5' items: the count is not a whole number of 0 or more"},
      {"element face 1.5\n", "Element 'face' declares '1.5' items: the count is not a whole number of 0 or more"},
      {"element vertex 18446744073709551616\n",
       "Element 'vertex' declares 18446744073709551616 items, more than any file holds"},
      {"element vertex 1\nproperty float16 x\n", "Bad property type 'float16' for 'vertex.x'"},
      {"element vertex 1\nproperty list x\n", "Bad property type 'list' for 'vertex.x'"},
      {"element face 1\nproperty lst uchar int vertex_indices\n",
       "Bad property type'lst' for 'face.vertex_indices', expected 'list'"},
      {"element face 1\nproperty list float int vertex_indices\n",
       "Bad list counter type 'float' for 'face.vertex_indices', expected integral type"},
      {"element face 1\nproperty list float32 int vertex_indices\n",
       "Bad list counter type 'float32' for 'face.vertex_indices', expected integral type"},
      {"element face 1\nproperty list uchar int64 vertex_indices\n",
       "Bad item type 'int64' for 'face.vertex_indices'"},
      {"element vertex 1\nproperty float\n", "Expected 3 or 5 tokens when parsing line 'property float'"},
      {"element vertex 1\nproperty list uchar int a b\n",
       "Expected 3 or 5 tokens when parsing line 'property list uchar int a b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(firstElementError(c.body, "1\n"), c.message);
  }
}

TEST_F(PlyLibrary, AfterADeclarationErrorTheCursorStandsOnTheNextElement) {
  ply::PlyFile file;
  ASSERT_TRUE(file.open(write("e.ply",
                              "ply\nformat ascii 1.0\nelement vertex 1\nproperty float16 x\nproperty float y\n"
                              "element face 0\nproperty list uchar int vertex_indices\nend_header\n1 2\n")));
  // The unknown type float16 on vertex.x makes the first readElement throw. The test then checks
  // the public cursor member.
  EXPECT_THROW(file.readElement(true), ply::Exception);
  EXPECT_EQ(file.cursor, 3u);
}

TEST_F(PlyLibrary, TypedAccessChecksNameKindAndType) {
  ply::PlyFile file;
  // The data line traces as follows: list count 3 with items 0 1 2, then w 0.5, u 7, d 1.25 and n
  // 9.
  ASSERT_TRUE(file.open(write("t.ply", "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
                                       "property float w\nproperty uchar u\nproperty double d\nproperty uint n\n"
                                       "end_header\n3 0 1 2 0.5 7 1.25 9\n")));
  std::shared_ptr<ply::Element> face = file.readElement(true);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(nested(face->getList<int>("vertex_indices")), (std::vector<std::vector<int>>{{0, 1, 2}}));
  EXPECT_EQ(face->get<float>("w")[0], 0.5f);
  EXPECT_EQ(face->get<unsigned char>("u")[0], 7);
  EXPECT_EQ(face->get<double>("d")[0], 1.25);
  // getPropertyType reports the declared item type, Int even for a list. An unknown name gives
  // BadType instead of throwing.
  EXPECT_EQ(face->getPropertyType("vertex_indices"), ply::Int);
  EXPECT_EQ(face->getPropertyType("nothing"), ply::BadType);

  // Runs one access and returns its exception text. If nothing is thrown it returns "(no error)",
  // so a missing throw shows up as a mismatched message.
  const auto message = [](auto access) {
    try {
      access();
    } catch (const ply::Exception& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  // get<T> and getList<T> need an existing name, the matching kind (scalar or list) and exactly
  // the declared type. int is not read as float, float not as uchar, and uchar not as double.
  // Signedness counts too, so a uint column is refused to getList<int>.
  EXPECT_EQ(message([&] { face->get<float>("x"); }), "Property name 'x' not found in element 'face'");
  EXPECT_EQ(message([&] { face->getList<int>("x"); }), "Property name 'x' not found in element 'face'");
  EXPECT_EQ(message([&] { face->get<int>("vertex_indices"); }),
            "Error, cannot access list 'face.vertex_indices' with get<T>, use getList<T> instead");
  EXPECT_EQ(message([&] { face->getList<float>("w"); }),
            "Error, cannot access property 'face.w' with getList<T>, use get<T> instead");
  EXPECT_EQ(message([&] { face->get<float>("vertex_indices"); }),
            "Error, cannot acces value of type 'int' with get<float>");
  EXPECT_EQ(message([&] { face->get<unsigned char>("w"); }),
            "Error, cannot acces value of type 'float' with get<unsigned char>");
  EXPECT_EQ(message([&] { face->get<double>("u"); }), "Error, cannot acces value of type 'uchar' with get<double>");
  EXPECT_EQ(message([&] { face->getList<int>("n"); }),
            "Error, cannot acces value of type 'uint' with getList<int>");
}

// One mesh: float x y z, uchar colour, a short-counted list of 130 ints, a
// ushort-counted list, in each encoding.
std::string meshHeader(const char* format) {
  // Each vertex holds x y z, red, double q and short s. Each face holds vertex_indices (short
  // count, int items) and other (ushort count, uint items). The data builders below must write the
  // values in exactly this order.
  return std::string("ply\nformat ") + format +
         " 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
         "property double q\nproperty short s\nelement face 2\nproperty list short int vertex_indices\n"
         "property list ushort uint other\nend_header\n";
}

// The list is 130 items alternating 0 and 1. 130 is more than a signed char holds, so the short
// counter has to be read at its full width.
std::vector<int> longFace() {
  std::vector<int> face;
  for (int i = 0; i < 130; ++i) face.push_back(i % 2);
  return face;
}

// Each item is written field by field in header order. The first face has count 3 with 0 1 1, then
// an other list of one 4000000000, a value above int32's range. The second face has count 130 with
// longFace, then an other count of 0, which gives an empty list.
std::string meshBinary(bool bigEndian) {
  PlyBytes b(bigEndian);
  b.put<float>(1.5f).put<float>(-2.25f).put<float>(1e6f).put<uint8_t>(200).put<double>(0.125).put<int16_t>(-300);
  b.put<float>(4.f).put<float>(5.f).put<float>(6.f).put<uint8_t>(7).put<double>(-8.5).put<int16_t>(32767);
  b.put<int16_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(1).put<uint16_t>(1).put<uint32_t>(4000000000u);
  b.put<int16_t>(130);
  for (int index : longFace()) b.put<int32_t>(index);
  b.put<uint16_t>(0);
  return b.bytes;
}

std::string meshAscii() {
  // The same values as meshBinary, written as text. The closing " 0" is the second face's empty
  // other list.
  std::string data = "1.5 -2.25 1e6 200 0.125 -300\n4 5 6 7 -8.5 32767\n3 0 1 1 1 4000000000\n130";
  for (int index : longFace()) data += " " + std::to_string(index);
  return data + " 0\n";
}

TEST_F(PlyLibrary, AsciiLittleAndBigEndianReadAlike) {
  const std::pair<const char*, std::string> files[] = {
      {"ascii", meshHeader("ascii") + meshAscii()},
      {"little", meshHeader("binary_little_endian") + meshBinary(false)},
      {"big", meshHeader("binary_big_endian") + meshBinary(true)},
  };
  // All three encodings must give identical columns.
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    ply::PlyFile file;
    ASSERT_TRUE(file.open(write(std::string(name) + ".ply", text)));
    std::shared_ptr<ply::Element> vertex = file.readElement(false);
    std::shared_ptr<ply::Element> face = file.readElement(false);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(vertex->get<float>("x"), (std::vector<float>{1.5f, 4}));
    EXPECT_EQ(vertex->get<float>("y"), (std::vector<float>{-2.25f, 5}));
    EXPECT_EQ(vertex->get<float>("z"), (std::vector<float>{1e6f, 6}));
    EXPECT_EQ(vertex->get<unsigned char>("red"), (std::vector<unsigned char>{200, 7}));
    EXPECT_EQ(vertex->get<double>("q"), (std::vector<double>{0.125, -8.5}));
    EXPECT_EQ(vertex->get<int16_t>("s"), (std::vector<int16_t>{-300, 32767}));
    EXPECT_EQ(nested(face->getList<int>("vertex_indices")), (std::vector<std::vector<int>>{{0, 1, 1}, longFace()}));
    EXPECT_EQ(nested(face->getList<uint32_t>("other")), (std::vector<std::vector<uint32_t>>{{4000000000u}, {}}));
    // All lists of a property in one array.
    EXPECT_EQ(face->getList<int>("vertex_indices").values().size(), 133u);
    // listCountTypes keeps the counter type of each list property; index 0 is vertex_indices,
    // declared short.
    EXPECT_EQ(face->listCountTypes[0], ply::Short);
    EXPECT_FALSE(file.hasMoreElements());
  }
}

TEST_F(PlyLibrary, AsciiXyzAsDoubleOnlyInAsciiFiles) {
  // X is uppercase and w is no coordinate name, which tests which columns the flag affects.
  const std::string header = "element vertex 1\nproperty float X\nproperty float y\nproperty float w\nend_header\n";
  ply::PlyFile ascii;
  ASSERT_TRUE(ascii.open(write("a.ply", "ply\nformat ascii 1.0\n" + header + "0.1 0.2 0.3\n")));
  // With true, the ascii X and y columns are read as double, so they equal 0.1 and 0.2 exactly,
  // while w stays float.
  std::shared_ptr<ply::Element> a = ascii.readElement(true);
  EXPECT_EQ(a->get<double>("X")[0], 0.1);
  EXPECT_EQ(a->get<double>("y")[0], 0.2);
  EXPECT_EQ(a->get<float>("w")[0], 0.3f);
  ply::PlyFile asFloat;
  ASSERT_TRUE(asFloat.open(write("f.ply", "ply\nformat ascii 1.0\n" + header + "0.1 0.2 0.3\n")));
  // The same ascii text read with false keeps X as float.
  EXPECT_EQ(asFloat.readElement(false)->get<float>("X")[0], 0.1f);

  PlyBytes b(false);
  b.put<float>(0.1f).put<float>(0.2f).put<float>(0.3f);
  ply::PlyFile binary;
  ASSERT_TRUE(binary.open(write("b.ply", "ply\nformat binary_little_endian 1.0\n" + header + b.bytes)));
  // In a binary file, true still gives float, since the bytes hold 4-byte floats.
  EXPECT_EQ(binary.readElement(true)->get<float>("X")[0], 0.1f);
}

TEST_F(PlyLibrary, RepeatedNamesEmptyElementsAndElementsWithoutProperties) {
  ply::PlyFile file;
  // The data "1 2\n5\n" traces as a's two v values, then b's k. none and empty use no data: none
  // has no properties, and empty has 0 items.
  ASSERT_TRUE(file.open(write("r.ply", "ply\nformat ascii 1.0\nelement a 1\nproperty float v\nproperty float v\n"
                                       "element none 1099511627776\nelement empty 0\nproperty float w\n"
                                       "element b 1\nproperty int k\nend_header\n1 2\n5\n")));
  std::shared_ptr<ply::Element> a = file.readElement(true);
  // With a repeated name, get returns the first column; the second is reached only through
  // store<float>().columns[1].
  EXPECT_EQ(a->get<float>("v"), (std::vector<float>{1}));
  EXPECT_EQ(a->store<float>().columns[1], (std::vector<float>{2}));
  std::shared_ptr<ply::Element> none = file.readElement(true);
  // 2^40 items with no properties are accepted here, because nothing has to be read for them.
  // Compare the 2^40 case below, which is refused because it has a float x.
  EXPECT_EQ(none->count, uint64_t(1) << 40);
  EXPECT_TRUE(none->propertyNames.empty());
  std::shared_ptr<ply::Element> empty = file.readElement(true);
  EXPECT_TRUE(empty->get<float>("w").empty());
  EXPECT_EQ(file.readElement(true)->get<int>("k"), (std::vector<int>{5}));
}

TEST_F(PlyLibrary, CountsTheFileCannotHoldAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // listAtEnd has counter 255 but only two ints (8 bytes), while 255 ints would need 1020.
  PlyBytes listAtEnd(false);
  listAtEnd.put<uint8_t>(255).put<int32_t>(1).put<int32_t>(2);
  // negative is a signed char counter of -1 followed by one int.
  PlyBytes negative(false);
  negative.put<int8_t>(-1).put<int32_t>(1);
  // cutVertices is 4 floats (16 bytes), while 2 vertices of x y z need 24.
  PlyBytes cutVertices(false);
  cutVertices.put<float>(1).put<float>(2).put<float>(3).put<float>(4);
  const std::string vertexHeader = "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n";
  // Each case opens fine, and its first readElement must throw exactly this message. Counts are
  // checked against what the file can still hold, so an oversized count is refused rather than
  // read as far as it goes.
  const Case cases[] = {
      {"element count 2^40", "ply\nformat binary_little_endian 1.0\n" + vertexHeader.substr(0, 15) +
                                 "1099511627776\nproperty float x\nend_header\n" + cutVertices.bytes,
       "Element 'vertex' declares 1099511627776 items, more than the file holds"},
      {"ascii element count", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\n1 2\n",
       "Element 'vertex' declares 3 items, more than the file holds"},
      {"list count 255 at the end",
       "ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n" +
           listAtEnd.bytes,
       "List count 255 for 'face.vertex_indices' is more than the file holds"},
      {"ascii list count", "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int v\nend_header\n9 1 2\n",
       "List count 9 for 'face.v' is more than the file holds"},
      {"char count -1",
       "ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list char int vertex_indices\nend_header\n" +
           negative.bytes,
       "Negative list count -1 for 'face.vertex_indices'"},
      {"ascii count -1", "ply\nformat ascii 1.0\nelement face 1\nproperty list char int v\nend_header\n-1 1\n",
       "Negative list count -1 for 'face.v'"},
      {"cut in the vertices", "ply\nformat binary_little_endian 1.0\n" + vertexHeader + "end_header\n" +
                                  cutVertices.bytes,
       "Element 'vertex' declares 2 items, more than the file holds"},
      {"ascii list longer than the data",
       "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int v\nend_header\n3 1 2",
       "List count 3 for 'face.v' is more than the file holds"},
      {"ascii value missing",
       "ply\nformat ascii 1.0\nelement vertex 2\nproperty int x\nproperty int y\nend_header\n10 20 30",
       "Unexpected end of file in element 'vertex'"},
      {"ascii letters", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\nabc\n",
       "Bad value 'abc' for 'vertex.x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ply::PlyFile file;
    ASSERT_TRUE(file.open(write("c.ply", c.text)));
    std::string message = "(no error)";
    try {
      file.readElement(true);
    } catch (const ply::Exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    // After any of these errors the reader stops, so the next call returns nullptr.
    EXPECT_EQ(file.readElement(true), nullptr);
  }
}

TEST_F(PlyLibrary, BinaryDataCutAfterAListEndsWithTheElementName) {
  // Big-endian data for face 2. The first face is complete: count 3, items 0 1 2, and w 0.5. The
  // second face has count 0, and then the file ends before its w.
  PlyBytes b(true);
  b.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2).put<float>(0.5f).put<uint8_t>(0);
  ply::PlyFile file;
  ASSERT_TRUE(file.open(write("cut.ply", "ply\nformat binary_big_endian 1.0\nelement face 2\n"
                                         "property list uchar int vertex_indices\nproperty float w\nend_header\n" +
                                             b.bytes)));
  try {
    file.readElement(true);
    FAIL() << "no error";
  } catch (const ply::Exception& e) {
    EXPECT_STREQ(e.what(), "Unexpected end of file in element 'face'");
  }
  EXPECT_EQ(file.readElement(true), nullptr);
}

// close drops the elements but keeps the header comments. A second close on an already closed file
// must be harmless.
TEST_F(PlyLibrary, CloseForgetsElementsButKeepsComments) {
  ply::PlyFile file;
  ASSERT_TRUE(file.open(write("c.ply", "ply\nformat ascii 1.0\ncomment hello\nelement v 0\nend_header\n")));
  file.close();
  EXPECT_FALSE(file.hasMoreElements());
  EXPECT_EQ(file.readElement(true), nullptr);
  EXPECT_EQ(file.getComments(), (std::vector<std::string>{"comment hello"}));
  file.close();
}

}  // namespace
