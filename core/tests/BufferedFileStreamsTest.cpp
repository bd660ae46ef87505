/*
 * Tests BufferedFileReader and BufferedFileWriter against files in a temporary folder, writing and
 * reading the raw bytes with plain fstreams so that neither class checks itself. Binary items are
 * written and read back in the same order at buffer sizes small enough that each item crosses a
 * refill, and the exact byte layout and header rules are pinned down. Text reading is compared
 * with reference splitters run over seeded random text. Line ends, number parsing, locale
 * independence, text-mode line ends and the writer's replace-on-close rule each get their own
 * test.
 */
#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include "core/testing/CommaDecimalLocale.h"
#include "core/testing/LogCapture.h"

#include <Eigen/Core>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

class BufferedStreams : public ::testing::Test {
 protected:
  // The folder and every file in it are removed with the fixture, so each test starts empty.
  std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

  // Binary mode, so the bytes land exactly as given; loops reuse one name, and each call replaces
  // the file.
  std::string writeRaw(const char* name, const std::string& bytes) const {
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string readRaw(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QTemporaryDir dir_;
};

// Buffer sizes at which every item straddles refills, and the real size.
const size_t kBufferSizes[] = {8, 9, 11, 13, 16, BufferedFileReader::defaultBufferSize};

// The reader has no item tags, so each read must match its write in type and order; a single
// mismatch shifts every later item.
TEST_F(BufferedStreams, BinaryItemsRoundTrip) {
  Eigen::Matrix3d matrix;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) matrix(r, c) = 10 * r + c + 0.5;
  const Eigen::Vector3d vector(1.25, -2e300, 3);
  const QString text = QString::fromUtf8("Zürich ⌀ 1");
  const std::string longString(100, 'x');

  for (size_t bufferSize : kBufferSizes) {
    SCOPED_TRACE(bufferSize);
    const std::string p = path("items.bin");
    {
      BufferedFileWriter writer(p, std::ios_base::out, bufferSize);
      ASSERT_FALSE(writer.hasError());
      writer.writeHeader("MSCN", 11);
      const uint8_t flag = 1;
      writer.write(&flag, 1);
      writer.writeInt(-123456);
      writer.writeInt2(7, -8);
      // A value with bits set in each of its 8 bytes shows that no byte is dropped or swapped.
      writer.write8(size_t(0xFEDCBA9876543210ull));
      writer.write8(-0.1);
      writer.writeVec3d(vector);
      // write24 is read back with readVec3d, so it is expected to lay out the vector in the same
      // 24 bytes as writeVec3d.
      writer.write24(vector);
      writer.writeMatrix3x3(matrix);
      writer.writeString("");
      writer.writeString(longString);
      writer.writeByteArray(QByteArray("\0\n\r", 3));
      writer.writeQString(text);
      writer.writePath("photos/IMG 1.jpg");
      ASSERT_TRUE(writer.close());
    }
    BufferedFileReader reader(p, bufferSize);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.readHeader("MSCN"), 11);
    uint8_t flag = 0;
    EXPECT_EQ(reader.read(&flag, 1), 1u);
    EXPECT_EQ(flag, 1);
    int32_t i = 0, j = 0;
    EXPECT_EQ(reader.read(&i, 4), 4u);
    EXPECT_EQ(i, -123456);
    EXPECT_TRUE(reader.readInt2(i, j));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(j, -8);
    size_t big = 0;
    double d = 0;
    EXPECT_EQ(reader.read(&big, 8), 8u);
    EXPECT_EQ(big, size_t(0xFEDCBA9876543210ull));
    EXPECT_EQ(reader.read(&d, 8), 8u);
    EXPECT_EQ(d, -0.1);
    Eigen::Vector3d v1, v2;
    EXPECT_TRUE(reader.readVec3d(v1));
    EXPECT_TRUE(reader.readVec3d(v2));
    EXPECT_EQ(v1, vector);
    EXPECT_EQ(v2, vector);
    Eigen::Matrix3d m;
    EXPECT_TRUE(reader.readMatrix3x3(m));
    EXPECT_EQ(m, matrix);
    // Starting from "old" shows that reading an empty string replaces the content rather than
    // leaving it.
    std::string s = "old";
    EXPECT_TRUE(reader.readString(s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(reader.readString(s));
    EXPECT_EQ(s, longString);
    QByteArray bytes;
    EXPECT_TRUE(reader.readByteArray(bytes));
    EXPECT_EQ(bytes, QByteArray("\0\n\r", 3));
    QString q;
    EXPECT_TRUE(reader.readQString(q));
    EXPECT_EQ(q, text);
    BPath photo;
    EXPECT_TRUE(reader.readPath(photo));
    EXPECT_EQ(photo, BPath("photos/IMG 1.jpg"));
    // After the last item the reader is at its end, and a further read returns 0 bytes instead of
    // failing in another way.
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(reader.bytesLeft(), 0u);
    EXPECT_EQ(reader.read(&flag, 1), 0u);
  }
}

TEST_F(BufferedStreams, ByteLayout) {
  const std::string p = path("layout.bin");
  Eigen::Matrix3d m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = 10 * r + c;
  {
    BufferedFileWriter writer(p);
    writer.writeHeader("FEAT", 300);  // low byte: 44
    writer.writeString("");
    writer.writeString("ab");
    writer.writeMatrix3x3(m);
    writer.writeInt2(1, 2);
    ASSERT_TRUE(writer.close());
  }
  const std::string bytes = readRaw(p);
  // 95 bytes: a 4-byte tag plus 1 version byte, a 4-byte zero length, a 4-byte length plus "ab",
  // nine 8-byte doubles, and two 4-byte ints.
  ASSERT_EQ(bytes.size(), 5u + 4 + 6 + 72 + 8);
  EXPECT_EQ(bytes.substr(0, 5), std::string("FEAT\x2c", 5));
  EXPECT_EQ(bytes.substr(5, 4), std::string(4, '\0'));
  // The length prefix is little-endian: 2 is stored as 02 00 00 00.
  EXPECT_EQ(bytes.substr(9, 6), std::string("\x02\0\0\0ab", 6));
  // m(r, c) = 10r + c, so this order shows that the matrix is stored row by row.
  const double expected[9] = {0, 1, 2, 10, 11, 12, 20, 21, 22};
  EXPECT_EQ(std::memcmp(bytes.data() + 15, expected, 72), 0);
  EXPECT_EQ(bytes.substr(87, 8), std::string("\1\0\0\0\2\0\0\0", 8));

  BufferedFileReader reader(p);
  EXPECT_EQ(reader.readHeader("FEAT"), 44);
}

// readHeader returns the version byte, read as unsigned so 255 stays 255, and returns -1 when the
// tag differs (case counts), when fewer than 5 bytes exist, or when the file is missing.
TEST_F(BufferedStreams, HeaderTagsAndVersions) {
  struct Case { const char* name; std::string bytes; const char* tag; int version; };
  const Case cases[] = {
      {"feat", std::string("FEAT\x03", 5), "FEAT", 3},
      {"other tag", std::string("FEAT\x03", 5), "MSCN", -1},
      {"version 255", std::string("MMAT\xff", 5), "MMAT", 255},
      {"version 0", std::string("MLIN\0", 5), "MLIN", 0},
      {"empty file", "", "FEAT", -1},
      {"cut short", "FEA", "FEAT", -1},
      {"no version", "FEAT", "FEAT", -1},
      {"lower case", std::string("feat\x03", 5), "FEAT", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferedFileReader reader(writeRaw("h.bin", c.bytes), 8);
    EXPECT_EQ(reader.readHeader(c.tag), c.version);
  }
  BufferedFileReader missing(path("missing.bin"));
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.readHeader("FEAT"), -1);
}

// Each case claims a string length the file cannot supply, and both readString and readByteArray
// must refuse it at the small buffer size and at the real one.
TEST_F(BufferedStreams, BadInputFailsCleanly) {
  LogCapture log;
  struct Case { const char* name; std::string bytes; };
  const Case cases[] = {
      {"length beyond the file", std::string("\xff\xff\xff\xff" "abc", 7)},
      {"length one past the end", std::string("\x04\0\0\0abc", 7)},
      {"length cut short", std::string("\x04\0", 2)},
      {"huge length, 1 MiB of data", std::string("\x00\x00\x00\x80", 4) + std::string(1 << 20, 'z')},
  };
  for (const Case& c : cases) {
    for (size_t bufferSize : {size_t(8), BufferedFileReader::defaultBufferSize}) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(bufferSize));
      const std::string p = writeRaw("bad.bin", c.bytes);
      {
        BufferedFileReader reader(p, bufferSize);
        std::string s;
        EXPECT_FALSE(reader.readString(s));
        // The huge case claims 2^31 bytes with only 1 MiB present; a capacity under 2 MiB shows
        // the reader does not reserve what the prefix claims before checking what is left.
        EXPECT_LE(s.capacity(), size_t(1) << 21);  // nothing near the claimed size
      }
      {
        BufferedFileReader reader(p, bufferSize);
        QByteArray bytes;
        EXPECT_FALSE(reader.readByteArray(bytes));
        EXPECT_LE(bytes.capacity(), qsizetype(1) << 21);
      }
    }
  }
  // The 4294967295 in the message is the first case's all-ones prefix read as an unsigned length,
  // with 3 bytes following it.
  EXPECT_TRUE(log.containsPart("ERROR - Length 4294967295 exceeds the 3 bytes left in \""));

  // Items cut short by the end of the file.
  const std::string p = writeRaw("short.bin", std::string(20, '\1'));
  // readInt2 needs only 8 of the 20 bytes, so its failure shows that the failed reads before it
  // used up the rest of the file.
  BufferedFileReader reader(p, 8);
  Eigen::Matrix3d m;
  EXPECT_FALSE(reader.readMatrix3x3(m));
  Eigen::Vector3d v;
  EXPECT_FALSE(reader.readVec3d(v));
  int32_t a, b;
  EXPECT_FALSE(reader.readInt2(a, b));
  EXPECT_TRUE(reader.eof());
}

// A missing file and a closed one must behave alike: every read fails or yields empty, and
// operator>> sets the target to 0 rather than leaving its old value.
TEST_F(BufferedStreams, UnopenedOrClosedReaderIsEmpty) {
  BufferedFileReader missing(path("missing.txt"), 8);
  BufferedFileReader closed(writeRaw("c.txt", "1 2 3\n"), 8);
  closed.close();
  for (BufferedFileReader* reader : {&missing, &closed}) {
    EXPECT_FALSE(reader->isOpen());
    EXPECT_TRUE(reader->eof());
    std::string text;
    EXPECT_FALSE(reader->readLine(text));
    EXPECT_FALSE(reader->readString(text));
    EXPECT_STREQ(reader->nextToken(), "");
    reader->endToken();
    int value = 5;
    *reader >> value;
    EXPECT_EQ(value, 0);
    char c;
    EXPECT_EQ(reader->read(&c, 1), 0u);
  }
}

// Reference splits of a text, to compare the buffered reader against.
std::vector<std::string> splitTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    // Separators are space, tab, line feed, vertical tab, form feed and carriage return, so runs
    // of them never produce empty tokens.
    if (c == ' ' || (c >= 9 && c <= 13)) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(i, end - i));
    i = end;
    if (i < text.size()) {
      const char first = text[i++];
      // A CR LF or LF CR pair counts as one line end, but two equal ends make an empty line:
      // "a\n\rb" gives a, b while "a\n\nb" gives a, "", b. A final end adds no empty line.
      if (i < text.size() && (text[i] == '\r' || text[i] == '\n') && text[i] != first) ++i;
    }
  }
  return lines;
}

std::string randomText(unsigned seed, size_t length) {
  std::mt19937 random(seed);
  const char pieces[] = "ab\xc3\xa9Z09 \t\r\n\v\f";
  std::string text;
  while (text.size() < length) {
    // Mostly token bytes, with runs of whitespace and long tokens.
    const int kind = int(random() % 10);
    const size_t run = kind == 0 ? 20 + random() % 20 : 1 + random() % 4;
    for (size_t k = 0; k < run; ++k) text += pieces[kind < 6 ? random() % 6 : random() % 13];
  }
  return text;
}

TEST_F(BufferedStreams, TokensAndLinesStraddlingRefillsComeBackWhole) {
  // A token starting 3 bytes before the end of a full 8-byte buffer and running
  // 5 bytes into the next.
  {
    BufferedFileReader reader(writeRaw("t.txt", "abcd ABCDEFGH xy"), 8);
    EXPECT_STREQ(reader.nextToken(), "abcd");
    reader.endToken();
    EXPECT_STREQ(reader.nextToken(), "ABCDEFGH");
    reader.endToken();
    EXPECT_STREQ(reader.nextToken(), "xy");
    reader.endToken();
    EXPECT_TRUE(reader.eof());
    EXPECT_STREQ(reader.nextToken(), "");
    reader.endToken();
  }
  // The text lengths are 537, 574, 611 and 648, so the end of the file falls at different points
  // within the buffers.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const std::string text = randomText(seed, 500 + 37 * seed);
    const std::string p = writeRaw("random.txt", text);
    const std::vector<std::string> tokens = splitTokens(text), lines = splitLines(text);
    for (size_t bufferSize : kBufferSizes) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", buffer " + std::to_string(bufferSize));
      BufferedFileReader tokenReader(p, bufferSize);
      std::vector<std::string> read;
      // The loop adds no empty token only if eof() turns true once nothing but whitespace is left
      // after a token.
      while (!tokenReader.eof()) {
        read.emplace_back(tokenReader.nextToken());
        tokenReader.endToken();
      }
      EXPECT_EQ(read, tokens);

      BufferedFileReader lineReader(p, bufferSize);
      read.clear();
      std::string line;
      while (lineReader.readLine(line)) read.push_back(line);
      EXPECT_EQ(read, lines);
      // The readLine call that returns false also clears its output.
      EXPECT_TRUE(line.empty());
    }
  }
}

TEST_F(BufferedStreams, LineEnds) {
  struct Case { const char* name; std::string text; std::vector<std::string> lines; };
  const Case cases[] = {
      {"all four kinds", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "e"}},
      {"final line end", "a\r\nb\r\n", {"a", "b"}},
      {"LF LF is an empty line", "a\n\nb", {"a", "", "b"}},
      {"CR LF CR LF", "\r\n\r\n", {"", ""}},
      {"LF CR LF", "x\n\r\ny", {"x", "", "y"}},
      {"empty file", "", {}},
      {"no line end", "only", {"only"}},
  };
  for (const Case& c : cases) {
    // Buffers of 1 and 2 bytes split every CR LF and LF CR pair across a refill, so the pairing
    // must survive it.
    for (size_t bufferSize : {size_t(1), size_t(2), size_t(8)}) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(bufferSize));
      BufferedFileReader reader(writeRaw("lines.txt", c.text), bufferSize);
      std::vector<std::string> lines;
      std::string line;
      while (reader.readLine(line)) lines.push_back(line);
      EXPECT_EQ(lines, c.lines);
      EXPECT_TRUE(reader.eof());
    }
  }
}

// Tab, CR and LF separate numbers just as spaces do, and a token read into a number is used up
// even when it is not one: "abc" gives 0, and the float after it still reads 1e3.
TEST_F(BufferedStreams, NumberTokens) {
  BufferedFileReader reader(writeRaw("n.txt", "12\t-7\r3 42\n2.5  -1 18446744073709551615 abc 1e3"), 8);
  int a = 0, b = 0, c = 0, d = 0;
  reader >> a >> b >> c >> d;
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(d, 42);
  double x = 0;
  size_t minusOne = 0, largest = 0;
  int notANumber = 9;
  float f = 0;
  reader >> x >> minusOne >> largest >> notANumber >> f;
  EXPECT_EQ(x, 2.5);
  // "-1" read into size_t wraps to the largest value, the same as the literal maximum on the next
  // token.
  EXPECT_EQ(minusOne, ~size_t(0));
  EXPECT_EQ(largest, ~size_t(0));
  EXPECT_EQ(notANumber, 0);
  EXPECT_EQ(f, 1000.0f);
  EXPECT_TRUE(reader.eof());
  int after = 5;
  reader >> after;
  EXPECT_EQ(after, 0);

  // 3000000000 is past the 32-bit int range, which shows that size_t reads are not narrowed
  // through int.
  BufferedFileReader big(writeRaw("big.txt", "3000000000"), 8);
  size_t count = 0;
  big >> count;
  EXPECT_EQ(count, 3000000000u);
}

TEST_F(BufferedStreams, NumbersIgnoreTheProcessLocale) {
  // Runs under a comma-decimal process locale, where locale-aware parsing would read "1.5"
  // differently, and is skipped when that locale cannot be set.
  ScopedCommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << comma.whyNot();
  BufferedFileReader reader(writeRaw("n.txt", "1.5 2.25 1,5"), 8);
  double a = 0, c = 0;
  float b = 0;
  reader >> a >> b >> c;
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 2.25f);
  EXPECT_EQ(c, 1.0);  // a comma ends the number, in every locale

  const std::string p = path("written.txt");
  BufferedFileWriter writer(p);
  // The writer formats numbers with a point whatever the process locale is.
  writer << 0.25 << " " << 1.5f;
  writer.numberStream().precision(18);
  writer << " " << 0.1;
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(readRaw(p), "0.25 1.5 0.100000000000000006");
}

// 32 bytes make exactly two 16-byte buffers, and with text[15] = '\n' the first line ends on the
// last byte of the first buffer; no extra empty line may appear at that boundary.
TEST_F(BufferedStreams, FileOfExactlyWholeBuffers) {
  std::string text;
  for (int i = 0; i < 32; ++i) text += char('A' + i % 26);
  text[15] = '\n';  // a line and a token end exactly at the first buffer's end
  const std::string p = writeRaw("exact.txt", text);

  BufferedFileReader reader(p, 16);
  std::string bytes;
  char c;
  while (reader.read(&c, 1) == 1) bytes += c;
  EXPECT_EQ(bytes, text);
  EXPECT_TRUE(reader.eof());
  EXPECT_EQ(reader.read(&c, 1), 0u);

  BufferedFileReader lines(p, 16);
  std::string line;
  ASSERT_TRUE(lines.readLine(line));
  EXPECT_EQ(line, text.substr(0, 15));
  ASSERT_TRUE(lines.readLine(line));
  EXPECT_EQ(line, text.substr(16));
  EXPECT_TRUE(lines.eof());
  EXPECT_FALSE(lines.readLine(line));

  // With 8-byte buffers each 15- or 16-byte token is longer than the buffer and must still come
  // back whole.
  BufferedFileReader tokens(p, 8);
  EXPECT_EQ(std::string(tokens.nextToken()), text.substr(0, 15));
  tokens.endToken();
  EXPECT_EQ(std::string(tokens.nextToken()), text.substr(16));
  tokens.endToken();
  EXPECT_TRUE(tokens.eof());
}

// Text mode (out without binary) turns LF into CR LF for operator<< of strings and numbers, while
// write() passes its bytes through untouched; binary mode changes nothing.
TEST_F(BufferedStreams, TextModeAddsCarriageReturnsOnlyToText) {
  struct Case { std::ios_base::openmode mode; const char* expected; };
  const Case cases[] = {
      {std::ios_base::out, "a\r\nb|a\nb|1\r\n"},
      {std::ios_base::out | std::ios_base::binary, "a\nb|a\nb|1\n"},
  };
  for (const Case& c : cases) {
    const std::string p = path("text.txt");
    BufferedFileWriter writer(p, c.mode, 8);
    writer << "a\nb" << std::string("|");
    writer.write("a\nb", 3);
    writer << "|" << 1 << "\n";
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(readRaw(p), c.expected);
  }
}

// Default precision is 6, giving 0.333333; a precision set on numberStream() stays in effect for
// every later number.
TEST_F(BufferedStreams, NumberOperatorsKeepStreamSettings) {
  const std::string p = path("numbers.txt");
  BufferedFileWriter writer(p);
  writer << 1.0 / 3 << " " << size_t(18446744073709551615ull) << " " << 7u << " " << -3 << " " << 0.25f;
  writer.numberStream().precision(18);
  writer << " " << 0.1 << " " << 2.0 / 3;
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(readRaw(p), "0.333333 18446744073709551615 7 -3 0.25 0.100000000000000006 0.66666666666666663");
}

// The writer fills a separate file and replaces the target only on a successful close, so the old
// content survives several flushes and no other file is left behind.
TEST_F(BufferedStreams, WriterFlushesLargeDataAndReplacesFilesOnlyWhenComplete) {
  const std::string p = writeRaw("target.bin", "good old content");
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char(i * 7);
  {
    BufferedFileWriter writer(p, std::ios_base::binary, 16);
    writer.write(data.data(), data.size());
    // Several buffers were flushed, yet the target still holds its old bytes.
    EXPECT_EQ(readRaw(p), "good old content");
    EXPECT_TRUE(writer.close());
    // A second close returns false.
    EXPECT_FALSE(writer.close());  // already closed
  }
  EXPECT_EQ(readRaw(p), data);
  // Nothing but the target is left in the folder.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList({"target.bin"}));

  LogCapture log;
  // A folder that does not exist: the error shows at construction, later writes are dropped, and
  // close reports failure.
  BufferedFileWriter nowhere(path("no/such/folder/x.bin"));
  EXPECT_TRUE(nowhere.hasError());
  nowhere << "dropped";
  EXPECT_FALSE(nowhere.close());
  EXPECT_TRUE(log.containsPart("ERROR - Can not create \""));
}

// Destruction without close still commits the file; the default mode is text, so "x\n" arrives as
// "x\r\n".
TEST_F(BufferedStreams, DestructorCommitsAnOpenWriter) {
  const std::string p = path("destructed.txt");
  {
    BufferedFileWriter writer(p);
    writer << "x\n";
  }
  EXPECT_EQ(readRaw(p), "x\r\n");
}

}  // namespace
