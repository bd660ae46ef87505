/*
 * Checks the path helpers: joining a path to a folder, making a path absolute, stepping from one
 * path to another, telling whether a path lies below a folder, finding the shared leading part,
 * and listing files and subfolders. Each table-driven test names its failing case through
 * SCOPED_TRACE. The listing tests run on a small tree that the FolderListing fixture builds afresh
 * in a temporary folder for each test.
 */
#include "core/FolderUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A relative path is joined and then normalised, so "/p/q" with "../r" gives "/p/r". An absolute
// path comes back untouched, dots and all.
TEST(ResolvePath, AbsoluteStaysAndRelativeJoinsNormalised) {
  struct Case {
    const char* folder;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/p", "x/../y", "/p/y"},
      {"/p", "./a/./b", "/p/a/b"},
      {"/p/q", "../r", "/p/r"},
      {"/p", "/abs/./x/../y", "/abs/./x/../y"},  // absolute: returned unchanged
      {"rel", "a", "rel/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolvePath(c.folder, c.path), fs::path(c.expected));
  }
}

// Expected values are built from the working folder at test time. A trailing separator is dropped
// ("/p/q/" gives "/p/q"), but the root "/" stays as it is.
TEST(AbsolutePath, AgainstTheWorkingFolderNormalisedWithoutTrailingSeparator) {
  const BPath working = fs::current_path();
  struct Case {
    BPath given;
    BPath absolute;
  };
  const Case cases[] = {
      {"survey", working / "survey"},
      {"survey/Project.pelimbra", working / "survey" / "Project.pelimbra"},
      {"./survey/x/../data/", working / "survey" / "data"},
      {".", working},
      {"/p/q/", "/p/q"},
      {"/p/./q/../r", "/p/r"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.string());
    EXPECT_EQ(absolutePath(c.given), c.absolute);
  }
}

// Equal paths give an empty result. A relative base against an absolute target shares no root, so
// the target itself is returned. With ignoreCase, "/a/B" counts as "/a/b", which leaves only "c".
TEST(RelativePath, StepsUpAndDown) {
  struct Case {
    const char* base;
    const char* target;
    bool ignoreCase;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/b", "/a/c/d", false, "../c/d"},
      {"/a/b", "/a/b", false, ""},
      {"/a/b/", "/a/b/c", false, "c"},
      {"/a/b", "/a", false, ".."},
      {"/a/b", "/x/y", false, "../../x/y"},
      {"/a/B", "/a/b/c", false, "../b/c"},  // names differing in case are different folders
      {"/a/B", "/a/b/c", true, "c"},
      {"a/b", "/a/b/c", false, "/a/b/c"},  // no shared root: the target itself
      {"a/b", "a/c", false, "../c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    EXPECT_EQ(relativePath(c.base, c.target, c.ignoreCase), fs::path(c.expected));
  }
}

// Paths are compared by whole components after normalising. So "/p/project" is not inside
// "/p/proj", and the folder itself is never inside. "x/.." normalises to the current folder, so
// "x" lies inside it.
TEST(IsInsideFolder, OnlyPathsBelowTheFolder) {
  struct Case { const char* folder; const char* path; bool inside; };
  const Case cases[] = {
      {"/p/proj", "/p/proj/a.ply", true},
      {"/p/proj/", "/p/proj/sub/a.ply", true},
      {"/p/proj", "/p/proj/sub/../a.ply", true},
      {"/p/proj", "/p/proj", false},            // the folder itself
      {"/p/proj", "/p/proj/", false},
      {"/p/proj", "/p/proj/sub/..", false},
      {"/p/proj", "/p/proj/../x.ply", false},   // climbs out
      {"/p/proj", "/p/project/a.ply", false},   // a sibling sharing the prefix text
      {"/p/proj", "/outside.ply", false},
      {"/p/proj", "a.ply", false},              // relative against absolute
      {"proj", "proj/a", true},
      {"", "a", false},                         // no folder
      // Relative folders name folders of the current one.
      {".", "./features", true},
      {".", "features", true},
      {"x/..", "x/../features", true},
      {"./x", "./x/features", true},
      {"./x", "x/features", true},
      {".", ".", false},
      {".", "..", false},
      {"x/..", "x", true},
      {"./x", "./y/features", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " | " + c.path);
    EXPECT_EQ(isInsideFolder(c.folder, c.path), c.inside);
  }
  // Against the absolute current folder.
  const fs::path here = fs::current_path();
  // "." and the absolute current folder are treated as the same folder, on either side of the
  // call.
  EXPECT_TRUE(isInsideFolder(".", here / "features"));
  EXPECT_TRUE(isInsideFolder(here, "features"));
  EXPECT_FALSE(isInsideFolder(".", here.parent_path() / "other"));
}

// Only whole components are shared: "/a/b" and "/a/bc" share just "/a".
TEST(CommonPathPrefix, SharedLeadingComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool ignoreCase;
    const char* expected;
  };
  const Case cases[] = {
      {"/a/b/c", "/a/b/d", false, "/a/b"},
      {"/a/b", "/a/bc", false, "/a"},
      {"/A/b", "/a/b", false, "/"},
      {"/A/b", "/a/B", true, "/A/b"},
      {"x\\y/z", "x/y/z", false, ""},  // '\' inside a name is no separator here
      {"a", "b", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    EXPECT_EQ(commonPathPrefix(c.a, c.b, c.ignoreCase), fs::path(c.expected));
  }
}

// Seven files, with extensions in mixed case at three depths, plus one empty folder.
class FolderListing : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path().toStdString();
    for (const char* name : {"A.JPG", "b.jpg", "c.jpg.txt", "noext", "sub/d.Jpg", "sub/deeper/e.jpeg", "sub/f.tif"}) {
      fs::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << "x";
    }
    // "empty" holds no files, so it shows up only in listSubfolders.
    fs::create_directory(root_ / "empty");
  }
  QTemporaryDir dir_;
  fs::path root_;
};

TEST_F(FolderListing, ListsFilesRelativeToTheFolder) {
  using Paths = std::vector<fs::path>;
  // Results are relative to the folder and come in sorted order, so each expected vector lists
  // them in that order.
  EXPECT_EQ(listFilesRecursive(root_, false), (Paths{"A.JPG", "b.jpg", "c.jpg.txt", "noext"}));
  EXPECT_EQ(listFilesRecursive(root_, true), (Paths{"A.JPG", "b.jpg", "c.jpg.txt", "noext", "sub/d.Jpg",
                                                     "sub/deeper/e.jpeg", "sub/f.tif"}));
  EXPECT_EQ(listSubfolders(root_), (Paths{"empty", "sub"}));
  // A file given as the folder, or a folder that does not exist, yields an empty list.
  EXPECT_TRUE(listFilesRecursive(root_ / "A.JPG", true).empty());
  EXPECT_TRUE(listSubfolders(root_ / "missing").empty());
}

TEST_F(FolderListing, MatchesLowerCasedExtensionsWhole) {
  using Paths = std::vector<fs::path>;
  // The extension is lower-cased and must match the regex whole. "A.JPG" matches, but "c.jpg.txt"
  // (extension ".txt") and "e.jpeg" do not.
  EXPECT_EQ(listFilesMatching(root_, std::regex(R"(\.jpg)"), false), (Paths{"A.JPG", "b.jpg"}));
  EXPECT_EQ(listFilesMatching(root_, std::regex(R"(\.jpg)"), true), (Paths{"A.JPG", "b.jpg", "sub/d.Jpg"}));
  EXPECT_EQ(listFilesMatching(root_, std::regex(R"(\.(jpg|jpeg|tif|tiff|png))"), true),
            (Paths{"A.JPG", "b.jpg", "sub/d.Jpg", "sub/deeper/e.jpeg", "sub/f.tif"}));
  // The empty regex matches only the empty extension of "noext".
  EXPECT_EQ(listFilesMatching(root_, std::regex(""), false), (Paths{"noext"}));
}

TEST_F(FolderListing, DoesNotFollowFolderLinks) {
  // The link points back to the root, so following it would loop. The count staying at the seven
  // real files shows the link is not entered.
  fs::create_directory_symlink(root_, root_ / "sub" / "loop");
  const std::vector<fs::path> files = listFilesRecursive(root_, true);
  EXPECT_EQ(files.size(), 7u);
}

}  // namespace
