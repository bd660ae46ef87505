/*
 * Tests runtime-typed values and vectors and DynamicVectorMap. Values and vectors report their
 * type and text, clone deeply, and hand out elements as new handles. Changes made with a value of
 * the wrong type, or with null, leave a vector untouched. DynamicVectorMap keeps all its vectors
 * at one length as entries are added, erased or resized, and it shares each vector with the handle
 * given to add.
 */
#include "core/DynamicTypes.h"
#include "core/DynamicVectorMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace MyDynamicTypes;

using ByteVector = DynamicVectorTemplate<unsigned char>;
using FloatVector = DynamicVectorTemplate<float>;

namespace {

// The elements of a byte vector, or an empty list for any other handle, so map entries can be
// compared whatever their type.
std::vector<unsigned char> elements(const DynamicHandle& handle) {
  auto typed = std::dynamic_pointer_cast<ByteVector>(handle);
  return typed ? std::vector<unsigned char>(*typed) : std::vector<unsigned char>{};
}

}  // namespace

TEST(DynamicTypes, ValuesAndVectorsDescribeThemselves) {
  EXPECT_EQ(DynamicBase().toString(), "");
  EXPECT_EQ(DynamicBase().typeName(), "void");
  EXPECT_EQ(DynamicTemplate<unsigned char>(2).toString(), "2");
  EXPECT_EQ(DynamicTemplate<float>(0.5f).typeName(), "float");
  // Floats are printed with six significant digits.
  EXPECT_EQ(DynamicTemplate<float>(1.0f / 3).toString(), "0.333333");
  EXPECT_EQ(DynamicVectorBase().toString(), "[]");
  EXPECT_EQ(DynamicVectorBase().size(), 0u);
  FloatVector floats({1.5f, 2, 0.25f});
  EXPECT_EQ(floats.toString(), "[1.5, 2, 0.25]");
  // A vector's typeName is void; its element type is reported by elementTypeName.
  EXPECT_EQ(floats.typeName(), "void");
  EXPECT_EQ(floats.elementTypeName(), "float");
  EXPECT_EQ(ByteVector({7, 255}).toString(), "[7, 255]");
  std::string out;
  // This overload writes into the string it is given.
  floats.toString(out);
  EXPECT_EQ(out, "[1.5, 2, 0.25]");

  // Clones are of the same class and content, and independent.
  std::unique_ptr<DynamicBase> copy = floats.clone();
  auto* typedCopy = dynamic_cast<FloatVector*>(copy.get());
  ASSERT_NE(typedCopy, nullptr);
  // Changing the original after cloning leaves the copy at 1.5, so the clone holds its own
  // elements.
  floats[0] = 9;
  EXPECT_EQ((*typedCopy)[0], 1.5f);
  EXPECT_EQ(DynamicTemplate<unsigned char>(4).clone()->toString(), "4");
  EXPECT_NE(dynamic_cast<DynamicVectorBase*>(DynamicVectorBase().clone().get()), nullptr);

  // Elements travel as new values.
  DynamicHandle element = floats.getElement(2);
  EXPECT_EQ(element->toString(), "0.25");
  EXPECT_EQ(element->typeName(), "float");
  // Even an index past the end of the empty untyped vector gives a void value rather than null.
  EXPECT_EQ(DynamicVectorBase().getElement(0)->typeName(), "void");
}

TEST(DynamicTypes, ChangesWithAValueOfAnotherTypeChangeNothing) {
  ByteVector bytes({1, 2, 3});
  const DynamicTemplate<float> aFloat(5.0f);
  const DynamicTemplate<unsigned char> aByte(9);
  // A float value, a float handle and null are all ignored by a byte vector.
  bytes.setElement(0, &aFloat);
  bytes.setElement(1, std::make_shared<DynamicTemplate<float>>(6.0f));
  bytes.setElement(2, static_cast<const DynamicBase*>(nullptr));
  EXPECT_EQ(std::vector<unsigned char>(bytes), (std::vector<unsigned char>{1, 2, 3}));
  bytes.setElement(2, &aByte);
  EXPECT_EQ(bytes[2], 9);

  bytes.resize(5, &aFloat);  // wrong fill type: nothing at all
  EXPECT_EQ(bytes.size(), 3u);
  // A fill value the vector accepts appends 4 up to the new size.
  bytes.resize(5, makeDynamicValue(4));
  EXPECT_EQ(std::vector<unsigned char>(bytes), (std::vector<unsigned char>{1, 2, 9, 4, 4}));
  // Trace: resize to 6 adds one 0, pushBack adds another, and grow(2) adds two, giving 9 elements.
  bytes.resize(6);
  bytes.pushBack();
  bytes.grow(2);
  EXPECT_EQ(std::vector<unsigned char>(bytes), (std::vector<unsigned char>{1, 2, 9, 4, 4, 0, 0, 0, 0}));
  // copyElement(2, 0) copies 9 into the first place, giving {9, 2, 9, ...}. The swap then gives 2
  // and 9.
  bytes.copyElement(2, 0);
  bytes.swapElements(0, 1);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 9);
  bytes.clear();
  EXPECT_EQ(bytes.size(), 0u);

  // The untyped empty vector ignores every change.
  DynamicVectorBase empty;
  empty.resize(4);
  empty.pushBack();
  empty.setElement(0, &aByte);
  EXPECT_EQ(empty.size(), 0u);
}

TEST(DynamicTypes, ErasesByIndicesAndByMask) {
  struct Case { std::vector<size_t> indices; bool sorted; std::vector<unsigned char> kept; };
  // deleteIndices takes indices in any order with repeats; eraseSortedIndices takes them sorted.
  // Both ignore indices past the end. Trace: {4, 1, 1, 9} removes the elements at 1 and 4.
  const Case cases[] = {
      {{4, 1, 1, 9}, false, {0, 2, 3, 5}},   // repeats and an index beyond the size
      {{1, 1, 4, 9}, true, {0, 2, 3, 5}},
      {{}, true, {0, 1, 2, 3, 4, 5}},
      {{0, 1, 2, 3, 4, 5}, true, {}},
      {{5, 0}, false, {1, 2, 3, 4}},
      {{6, 7}, true, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.indices.size() << " indices, sorted " << c.sorted);
    ByteVector v({0, 1, 2, 3, 4, 5});
    if (c.sorted) {
      v.eraseSortedIndices(c.indices);
    } else {
      v.deleteIndices(c.indices);
    }
    EXPECT_EQ(std::vector<unsigned char>(v), c.kept);
  }

  FloatVector v({1, 2, 3, 4});
  // A mask must match the vector's length; true marks an element to erase.
  v.eraseByMask({true, false});  // other length: nothing
  v.eraseByMask({});
  EXPECT_EQ(v.size(), 4u);
  v.eraseByMask({true, false, false, true});
  EXPECT_EQ(std::vector<float>(v), (std::vector<float>{2, 3}));
}

TEST(DynamicVectorMap, KeepsAttributesAtEqualLength) {
  DynamicVectorMap map;
  EXPECT_EQ(map.toString(0), "{  }");
  EXPECT_TRUE(map.add("mvsMaxCosAngle", std::make_shared<FloatVector>(std::vector<float>{0.5f, 0.25f, 1})));
  auto classes = makeDynamicVector();
  classes->assign({2, 3, 4, 5, 6});
  EXPECT_TRUE(map.add("Class", classes));
  // Adding the five-element Class vector grew the earlier three-element vector with zeros. angles
  // is the same object the map holds, so later map changes show through it.
  auto angles = std::dynamic_pointer_cast<FloatVector>(map["mvsMaxCosAngle"]);
  ASSERT_TRUE(angles);
  EXPECT_EQ(std::vector<float>(*angles), (std::vector<float>{0.5f, 0.25f, 1, 0, 0}));
  // toString(i) shows element i of each entry, with names in byte order.
  EXPECT_EQ(map.toString(0), "{ Class: 2, mvsMaxCosAngle: 0.5 }");

  // Not a vector: refused, map unchanged.
  EXPECT_FALSE(map.add("mvsMinCosAngle", std::make_shared<DynamicTemplate<float>>(1.0f)));
  EXPECT_FALSE(map.add("mvsMinCosAngle", nullptr));
  EXPECT_EQ(map.entries().size(), 2u);

  // Class {2, 3, 4, 5, 6} loses the elements at 1 and 4 and becomes {2, 4, 5}.
  map.deleteIndices({4, 1, 1, 9});
  EXPECT_EQ(elements(map["Class"]), (std::vector<unsigned char>{2, 4, 5}));
  EXPECT_EQ(angles->size(), 3u);
  // Appending a default 0 and then erasing the first element gives {4, 5, 0}.
  map.pushBackDefault();
  map.eraseIndices({0});
  EXPECT_EQ(elements(map["Class"]), (std::vector<unsigned char>{4, 5, 0}));
  EXPECT_EQ(std::vector<float>(*angles), (std::vector<float>{1, 0, 0}));

  // operator[] inserts an empty untyped vector, which the map then carries.
  DynamicHandle& fresh = map["Other"];
  EXPECT_EQ(asDynamicVector(fresh)->size(), 0u);
  map.equaliseSizes();
  // The empty untyped entry ignores the resize, which is why Other prints nothing.
  map.resize(4);
  EXPECT_EQ(elements(map["Class"]).size(), 4u);
  EXPECT_EQ(map.toString(3), "{ Class: 0, Other: , mvsMaxCosAngle: 0 }");
}

TEST(DynamicTypes, HandlesNeverBecomeNull) {
  // Null and non-vector handles both come back as an empty untyped vector.
  EXPECT_EQ(asDynamicVector(nullptr)->size(), 0u);
  EXPECT_EQ(asDynamicVector(makeDynamicValue(3))->elementTypeName(), "void");
  auto bytes = asDynamicVector(makeDynamicVector());
  EXPECT_EQ(bytes->elementTypeName(), "unsigned char");
}
