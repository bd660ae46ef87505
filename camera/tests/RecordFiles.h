#pragma once
// Test helper: writes camera-data records into a file of a per-test
// temporary folder and reads them back, with access to the raw bytes.

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

class RecordFiles : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

  // The bytes `record.write(writer, version)` produces.
  template <class Record>
  std::string bytesOf(const Record& record, int version) {
    const std::string p = path("record.bin");
    {
      BufferedFileWriter writer(p, std::ios_base::out | std::ios_base::binary);
      record.write(writer, version);
      EXPECT_TRUE(writer.close());
    }
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Reads `record` from `bytes`; the result of record.read. `bytesLeft`
  // receives what the record did not consume.
  template <class Record>
  bool readFrom(const std::string& bytes, Record& record, int version, uint64_t* bytesLeft = nullptr) {
    const std::string p = path("input.bin");
    std::ofstream(p, std::ios::binary) << bytes;
    BufferedFileReader reader(p);
    const bool ok = record.read(reader, version);
    if (bytesLeft) *bytesLeft = reader.bytesLeft();
    return ok;
  }

  static double doubleAt(const std::string& bytes, size_t offset) {
    double value = 0;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
  }

  QTemporaryDir dir_;
};
