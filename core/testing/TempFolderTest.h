#pragma once
// Test helper: a fixture with a temporary folder of its own, removed after
// the test, and whole-file text reading for comparing written files.
//
//   class MyFiles : public TempFolderTest {};
//   TEST_F(MyFiles, RoundTrips) { write("in.txt", "a\n"); EXPECT_EQ(readFileText(path("out.txt")), "a\n"); }

#include "core/BPath.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// The whole file as bytes; empty when it cannot be opened.
inline std::string readFileText(const BPath& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolderTest : public ::testing::Test {
 protected:
  // `name` inside the test's folder.
  BPath path(const std::string& name) const { return BPath(dir_.path().toStdString()) / name; }
  // Writes `text` as it is (no line-end conversion) and returns the path.
  BPath write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

 private:
  QTemporaryDir dir_;
};
