/*
 * Parses a PLY header and reads its elements one at a time into typed columns. PlyInput wraps the
 * file in a growable block buffer, serves header lines, fixed-size byte runs and ascii tokens, and
 * tracks how many bytes remain. PlyFile::open checks the header and keeps its element and property
 * lines. Each readElement call consumes one element's lines at cursor, validates them and checks
 * the declared count against the bytes left. It then sizes an Element and hands it to an
 * ElementReader, which fills it from binary or ascii data. Elements must be read in header order,
 * because the input position and cursor advance together.
 */
#include "pointcloud/PlyFile.h"

#include "core/SplitAtBlanks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ply {

// Block reader of the file: the header's lines, raw bytes and ascii tokens,
// with the bytes left in the file for the count checks.
class PlyInput {
 public:
  // Starting buffer size; it also sets how many fixed records one block copy takes: with 12-byte
  // records, 1048576 / 12 = 87381 records per block.
  static constexpr size_t kBlock = size_t(1) << 20;

  ~PlyInput() { close(); }

  bool open(const BPath& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;  // a pipe would block
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
    // The size is measured once by seeking to the end and rewinding, and every later bytesLeft is
    // derived from it.
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    fileSize_ = uint64_t(size);
    buffer_.resize(kBlock);
    return true;
  }
  void close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  // File size minus the offset of the next unread byte: for example, size 1000, bufferStart_ 600
  // and pos_ 50 leave 350, buffered but unread bytes included.
  uint64_t bytesLeft() const { return fileSize_ - (bufferStart_ + pos_); }

  // The next line without its LF; false at the end of the file.
  bool readLine(std::string& line) {
    line.clear();
    for (;;) {
      // At the end of the file a last line without LF is still returned; an empty remainder means
      // there is no line.
      if (pos_ == end_ && !refill()) return !line.empty();
      const char* begin = buffer_.data() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
      if (lf) {
        line.append(begin, lf);
        // The +1 skips the LF; a CR before it stays in the line, which callers trim.
        pos_ += size_t(lf - begin) + 1;
        return true;
      }
      // No LF among the buffered bytes: they go into line and the buffer is emptied, so the next
      // refill starts a fresh block and long lines never grow buffer_.
      line.append(begin, end_ - pos_);
      pos_ = end_;
    }
  }

  // `n` bytes in one piece, consumed; null when the file holds fewer.
  const char* take(size_t n) {
    if (end_ - pos_ < n) {
      // Grows buffer_ to at least n bytes so that one refill can bring the whole run into a single
      // piece.
      if (n > buffer_.size()) buffer_.resize(n);
      refill();
      if (end_ - pos_ < n) return nullptr;
    }
    const char* p = buffer_.data() + pos_;
    pos_ += n;
    return p;
  }

  // The next white-space separated token; false at the end of the file.
  bool nextToken(std::string_view& token) {
    // Skips blanks across refills; false when only blanks remain.
    for (;;) {
      while (pos_ < end_ && isBlank(buffer_[pos_])) ++pos_;
      if (pos_ < end_) break;
      if (!refill()) return false;
    }
    size_t i = pos_;
    // Scans the token; if it runs to the end of the buffered bytes before the file ends, refill
    // and keep scanning, keeping the count already scanned because refill shifts pos_ to 0.
    for (;;) {
      while (i < end_ && !isBlank(buffer_[i])) ++i;
      if (i < end_ || atEnd_) break;
      const size_t done = i - pos_;
      if (pos_ == 0 && end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a token longer than a block
      // Without the doubling, refill would return false on a full buffer and the token would be
      // cut at the block boundary.
      const bool more = refill();
      i = pos_ + done;
      if (!more) break;
    }
    // The view points into buffer_ and is valid only until the next read call.
    token = std::string_view(buffer_.data() + pos_, i - pos_);
    pos_ = i;
    return true;
  }

 private:
  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

  // Moves the unread bytes to the front and reads more behind them; false
  // when nothing more could be read.
  bool refill() {
    // Shifting keeps bufferStart_ + pos_ equal to the file offset of the next unread byte.
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      bufferStart_ += pos_;
      end_ -= pos_;
      pos_ = 0;
    }
    // Reads nothing when the buffer is already full of unread bytes; callers that need more grow
    // it first.
    if (atEnd_ || end_ == buffer_.size()) return false;
    const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    // A zero read marks the end for good, and later refills return false without calling fread.
    if (got == 0) atEnd_ = true;
    end_ += got;
    return got > 0;
  }

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t bufferStart_ = 0;  // file position of buffer_[0]
  uint64_t fileSize_ = 0;
  bool atEnd_ = false;
};

namespace {

std::string trimmed(const std::string& line) {
  size_t begin = 0, end = line.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(begin, end - begin);
}

// Prefix test only, so any line whose text begins with the prefix matches.
bool beginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string lowerCase(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Declared {
  std::string name;
  int type = BadType;       // item type of a list
  int countType = BadType;  // BadType for a scalar
};

// Works through a byte array with memcpy, so float and double are swapped the same way as
// integers.
template <class T>
T byteSwapped(T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  std::reverse(bytes, bytes + sizeof(T));
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <class T>
void swapInPlace(T* values, size_t n) {
  // One-byte types need no swap.
  if constexpr (sizeof(T) > 1)
    for (size_t i = 0; i < n; ++i) values[i] = byteSwapped(values[i]);
}

// `items` values of `width` bytes, `stride` bytes apart in `from`, packed
// into `to`.
template <size_t width>
void copyStrided(char* to, const char* from, size_t stride, size_t items) {
  // width is a template argument so that each memcpy has a constant size.
  for (size_t k = 0; k < items; ++k, to += width, from += stride) std::memcpy(to, from, width);
}

// One property as the readers see it: where its values go.
struct Slot {
  int type;
  int countType;
  bool list;
  size_t column;
  const std::string* name;
};

class ElementReader {
 public:
  ElementReader(Element& element, PlyInput& input) : element_(element), input_(input) {
    for (size_t i = 0; i < element.propertyNames.size(); ++i)
      slots_.push_back({element.propertyTypes[i], element.listCountTypes[i], bool(element.isList[i]),
                        element.columnSlot[i], &element.propertyNames[i]});
  }

  // Reads item by item in declared order, because a list's length is only known once its count has
  // been read; without lists every record has the same size, and the block copy is used instead.
  void readBinary(bool swapped) {
    const size_t n = size_t(element_.count);
    const bool anyList = std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.list; });
    if (!anyList) return readFixedRecords(n, swapped);
    for (size_t item = 0; item < n; ++item) {
      for (const Slot& slot : slots_) {
        if (!slot.list) {
          visitType(slot.type, [&](auto tag) {
            using T = decltype(tag);
            // addProperty sized the column to count, so item indexes an existing value.
            T& value = element_.store<T>().columns[slot.column][item];
            std::memcpy(&value, need(sizeof(T)), sizeof(T));
            if (swapped) value = byteSwapped(value);
          });
          continue;
        }
        const uint64_t count = readBinaryCount(slot, swapped);
        visitType(slot.type, [&](auto tag) {
          using T = decltype(tag);
          // Checks the list against the bytes left before any storage is made: 1000 float items
          // with 3000 bytes left gives 3000 / 4 = 750, so that count is refused.
          if (count > input_.bytesLeft() / sizeof(T)) tooManyListItems(slot, count);
          T* values = appendList<T>(slot, item, count);
          // appendList has run first, so an empty list passes the same checks; no bytes are taken
          // for it.
          if (count == 0) return;
          std::memcpy(values, need(sizeof(T) * size_t(count)), sizeof(T) * size_t(count));
          if (swapped) swapInPlace(values, size_t(count));
        });
      }
    }
  }

  // Scalar records only: whole blocks of records to the visitor.
  void streamFixedRecords(const PlyFile::RecordVisitor& visit) {
    // record is the sum of the declared widths, the packed layout in the file; each visitor call
    // gets a pointer into the input buffer that the next need may overwrite.
    const size_t n = size_t(element_.count);
    size_t record = 0;
    for (const Slot& slot : slots_) record += size_t(typeWidth(slot.type));
    // No properties means nothing to read.
    if (record == 0) return;
    const size_t perBlock = std::max<size_t>(1, PlyInput::kBlock / record);
    for (size_t begin = 0; begin < n; begin += perBlock) {
      // The last block is shorter: with n = 100000 and 87381 records per block, the second call
      // gets 12619 records.
      const size_t items = std::min(perBlock, n - begin);
      visit(need(items * record), items);
    }
  }

  void readAscii() {
    // Reads tokens in declared order per item; for a list, its count token is read and checked,
    // then that many values follow.
    const size_t n = size_t(element_.count);
    std::string_view token;
    for (size_t item = 0; item < n; ++item) {
      for (const Slot& slot : slots_) {
        if (!slot.list) {
          visitType(slot.type, [&](auto tag) {
            using T = decltype(tag);
            element_.store<T>().columns[slot.column][item] = parseValue<T>(nextToken(token), slot);
          });
          continue;
        }
        const uint64_t count = parseCount(nextToken(token), slot);
        // An ascii value takes at least a digit and a blank, except the file's last, hence
        // bytesLeft + 1 halved: 9 bytes left allow (9 + 1) / 2 = 5 values.
        if (count > (input_.bytesLeft() + 1) / 2) tooManyListItems(slot, count);
        visitType(slot.type, [&](auto tag) {
          using T = decltype(tag);
          T* values = appendList<T>(slot, item, count);
          for (uint64_t k = 0; k < count; ++k) values[k] = parseValue<T>(nextToken(token), slot);
        });
      }
    }
  }

 private:
  // Elements without lists: fixed records, copied column by column.
  void readFixedRecords(size_t n, bool swapped) {
    // Scalar records have fixed offsets, so each block is split into columns by copying each
    // property's bytes from its offset, record bytes apart.
    struct Column {
      char* data;
      size_t width;
      size_t offset;
    };
    std::vector<Column> columns;
    size_t record = 0;
    for (const Slot& slot : slots_) {
      visitType(slot.type, [&](auto tag) {
        using T = decltype(tag);
        // data() points at count values because addProperty sized the column; the offset is the
        // record size before this property is added.
        columns.push_back({reinterpret_cast<char*>(element_.store<T>().columns[slot.column].data()), sizeof(T),
                           record});
        record += sizeof(T);
      });
    }
    if (record == 0) return;
    const size_t perBlock = std::max<size_t>(1, PlyInput::kBlock / record);
    for (size_t begin = 0; begin < n; begin += perBlock) {
      const size_t items = std::min(perBlock, n - begin);
      const char* bytes = need(items * record);
      // Column by column, each copy of a fixed width.
      for (const Column& column : columns) {
        char* to = column.data + begin * column.width;
        const char* from = bytes + column.offset;
        switch (column.width) {
          case 1: copyStrided<1>(to, from, record, items); break;
          case 2: copyStrided<2>(to, from, record, items); break;
          case 4: copyStrided<4>(to, from, record, items); break;
          // 8 is the only other width visitType can give, for double.
          default: copyStrided<8>(to, from, record, items); break;
        }
      }
    }
    // Swapping runs once per whole column, after all blocks are copied.
    if (!swapped) return;
    for (const Slot& slot : slots_)
      visitType(slot.type, [&](auto tag) {
        using T = decltype(tag);
        std::vector<T>& column = element_.store<T>().columns[slot.column];
        swapInPlace(column.data(), column.size());
      });
  }

  // Only integral count types get past readElement's check, so int64_t holds every value, uint32
  // included; a count is negative only with a signed count type.
  uint64_t readBinaryCount(const Slot& slot, bool swapped) {
    int64_t count = 0;
    visitType(slot.countType, [&](auto tag) {
      using T = decltype(tag);
      T value;
      std::memcpy(&value, need(sizeof(T)), sizeof(T));
      if (swapped) value = byteSwapped(value);
      count = int64_t(value);
    });
    if (count < 0)
      throw Exception("Negative list count " + std::to_string(count) + " for '" + element_.name + "." + *slot.name +
                      "'");
    return uint64_t(count);
  }

  // Room for an item's list of `count` values in its column.
  template <class T>
  T* appendList(const Slot& slot, size_t item, uint64_t count) {
    // Throws when the count is above ListColumn<T>::maxValues or appendItem returns false;
    // otherwise returns where the item's count values go.
    ListColumn<T>& column = element_.store<T>().lists[slot.column];
    if (count > ListColumn<T>::maxValues || !column.appendItem(item, size_t(count)))
      throw Exception("List '" + element_.name + "." + *slot.name + "' holds more than " +
                      std::to_string(ListColumn<T>::maxValues) + " values");
    return column.itemValues(item);
  }

  // Binary reads of the element's data come through here, so running out of bytes is reported as
  // an early end.
  const char* need(size_t n) {
    const char* bytes = input_.take(n);
    if (!bytes) endedEarly();
    return bytes;
  }

  std::string_view nextToken(std::string_view& token) {
    if (!input_.nextToken(token)) endedEarly();
    return token;
  }

  template <class T>
  T parseValue(std::string_view token, const Slot& slot) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (begin != end && *begin == '+') ++begin;
    if constexpr (std::is_floating_point_v<T>) {
      T value = 0;
      const auto result = std::from_chars(begin, end, value);
      if (result.ec == std::errc() && result.ptr == end) return value;
      // An out-of-range float token that parsed in full is accepted rather than refused.
      if (result.ec == std::errc::result_out_of_range && result.ptr == end) return value;
    } else if (begin != end && *begin == '-') {
      int64_t value = 0;
      const auto result = std::from_chars(begin, end, value);
      if (result.ec == std::errc() && result.ptr == end) return static_cast<T>(value);
    } else {
      uint64_t value = 0;
      const auto result = std::from_chars(begin, end, value);
      if (result.ec == std::errc() && result.ptr == end) return static_cast<T>(value);
    }
    badValue(token, slot);
  }

  // Ascii counts are parsed as unsigned whatever the declared count type, and a leading '-' gets
  // its own message.
  uint64_t parseCount(std::string_view token, const Slot& slot) {
    uint64_t count = 0;
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin != end && *begin == '-')
      throw Exception("Negative list count " + std::string(token) + " for '" + element_.name + "." + *slot.name +
                      "'");
    const auto result = std::from_chars(begin, end, count);
    if (result.ec != std::errc() || result.ptr != end) badValue(token, slot);
    return count;
  }

  // Only the first 40 characters of the token go into the message.
  [[noreturn]] void badValue(std::string_view token, const Slot& slot) {
    throw Exception("Bad value '" + std::string(token.substr(0, 40)) + "' for '" + element_.name + "." + *slot.name +
                    "'");
  }
  [[noreturn]] void tooManyListItems(const Slot& slot, uint64_t count) {
    throw Exception("List count " + std::to_string(count) + " for '" + element_.name + "." + *slot.name +
                    "' is more than the file holds");
  }
  [[noreturn]] void endedEarly() { throw Exception("Unexpected end of file in element '" + element_.name + "'"); }

  Element& element_;
  PlyInput& input_;
  std::vector<Slot> slots_;
};

}  // namespace

PlyFile::PlyFile() = default;
PlyFile::~PlyFile() = default;

// Resetting file closes the input through PlyInput's destructor; format and comments are left as
// they are.
void PlyFile::close() {
  elementLines.clear();
  cursor = 0;
  file.reset();
  endOfFile_ = false;
}

bool PlyFile::open(const BPath& path) {
  // close() first, so nothing from an earlier file survives a failed open; comments are cleared
  // here because close keeps them.
  close();
  comments.clear();
  auto input = std::make_unique<PlyInput>();
  if (!input->open(path)) return false;

  std::string line;
  // Lines are trimmed before comparison, so CRLF endings and surrounding blanks pass.
  if (!input->readLine(line) || trimmed(line) != "ply") return false;
  if (!input->readLine(line)) return false;
  line = trimmed(line);
  if (line == "format ascii 1.0") {
    format = Ascii;
  } else if (line == "format binary_big_endian 1.0") {
    format = BinaryBigEndian;
  } else if (line == "format binary_little_endian 1.0") {
    format = BinaryLittleEndian;
  } else {
    return false;
  }

  bool elementSeen = false;
  bool ended = false;
  // Comment and element lines continue the loop; a property line before any element, or any other
  // line, ends it, and only end_header counts as success.
  while (input->readLine(line)) {
    line = trimmed(line);
    if (line.empty()) continue;
    if (beginsWith(line, "comment")) {
      comments.push_back(line);
    } else if (beginsWith(line, "element")) {
      elementLines.push_back(line);
      elementSeen = true;
    } else if (beginsWith(line, "property")) {
      if (!elementSeen) break;
      elementLines.push_back(line);
    } else {
      ended = line == "end_header";
      break;
    }
  }
  // Any other stop, end of file included, fails and drops the element lines gathered so far.
  if (!ended) {
    close();
    return false;
  }
  // The input now sits at the first data byte, where the first readElement starts.
  file = std::move(input);
  return true;
}

// Passes the rest of a failed element's property lines, so cursor rests on the next element line.
void PlyFile::skipToNextElement() {
  while (cursor < elementLines.size() && !beginsWith(elementLines[cursor], "element")) ++cursor;
}

// Moves cursor past the element's property lines before throwing.
void PlyFile::fail(const std::string& message) {
  skipToNextElement();
  throw Exception(message);
}

std::shared_ptr<Element> PlyFile::readElement(bool xyzAsDouble) { return readElement(xyzAsDouble, nullptr); }

std::shared_ptr<Element> PlyFile::readElement(bool xyzAsDouble, const RecordVisitorChoice& choose) {
  // Null once a data error has set endOfFile_.
  if (!file || endOfFile_ || cursor >= elementLines.size()) return nullptr;

  const std::string& elementLine = elementLines[cursor++];
  const std::vector<std::string> head = splitAtBlanks(elementLine);
  // Expects "element NAME COUNT".
  if (head.size() != 3) fail("Expected 3 tokens when parsing line '" + elementLine + "'");
  const std::string& elementName = head[1];
  uint64_t count = 0;
  {
    const std::string& text = head[2];
    // The count must be the whole token: "12x" is not whole, "-1" fails because from_chars for
    // uint64_t takes no sign, and digits beyond 2^64 - 1 get the out-of-range message.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    const bool whole = result.ptr == text.data() + text.size();
    if (whole && result.ec == std::errc::result_out_of_range)
      fail("Element '" + elementName + "' declares " + text.substr(0, 40) + " items, more than any file holds");
    if (!whole || result.ec != std::errc())
      fail("Element '" + elementName + "' declares '" + text.substr(0, 40) +
           "' items: the count is not a whole number of 0 or more");
  }

  std::vector<Declared> declared;
  while (cursor < elementLines.size() && beginsWith(elementLines[cursor], "property")) {
    const std::string& line = elementLines[cursor++];
    const std::vector<std::string> tokens = splitAtBlanks(line);
    // A scalar: "property TYPE NAME".
    if (tokens.size() == 3) {
      int type = typeFromName(tokens[1]);
      if (type == BadType)
        fail("Bad property type '" + tokens[1] + "' for '" + elementName + "." + tokens[2] + "'");
      const std::string lower = lowerCase(tokens[2]);
      // Only ascii floats become double, since binary data must keep its declared width.
      if (format == Ascii && xyzAsDouble && type == Float && (lower == "x" || lower == "y" || lower == "z"))
        type = Double;
      declared.push_back({tokens[2], type, BadType});
    } else if (tokens.size() == 5) {
      const std::string& property = tokens[4];
      if (tokens[1] != "list")
        fail("Bad property type'" + tokens[1] + "' for '" + elementName + "." + property + "', expected 'list'");
      const int countType = typeFromName(tokens[2]);
      if (!isIntegralType(countType))
        fail("Bad list counter type '" + tokens[2] + "' for '" + elementName + "." + property +
             "', expected integral type");
      const int itemType = typeFromName(tokens[3]);
      if (itemType == BadType) fail("Bad item type '" + tokens[3] + "' for '" + elementName + "." + property + "'");
      declared.push_back({property, itemType, countType});
    } else {
      fail("Expected 3 or 5 tokens when parsing line '" + line + "'");
    }
  }

  // The smallest bytes one item can take: refuses a count the rest of the
  // file cannot hold before any column is sized for it.
  uint64_t recordBytes = 0;
  for (const Declared& d : declared)
    recordBytes += format == Ascii ? 2 : uint64_t(typeWidth(d.countType == BadType ? d.type : d.countType));
  if (recordBytes > 0) {
    // The +1 lets the file's last ascii value go without a trailing blank.
    const uint64_t available = file->bytesLeft() + (format == Ascii ? 1 : 0);
    if (count > available / recordBytes) {
      // Set so later readElement calls return null instead of reading on.
      endOfFile_ = true;
      throw Exception("Element '" + elementName + "' declares " + std::to_string(count) +
                      " items, more than the file holds");
    }
  }

  auto element = std::make_shared<Element>(elementName, count);
  const bool scalarsOnly =
      std::all_of(declared.begin(), declared.end(), [](const Declared& d) { return d.countType == BadType; });
  RecordVisitor visit;
  // Streaming needs fixed-size binary records; ascii data, any list property or an element without
  // properties is stored instead.
  if (choose && format != Ascii && scalarsOnly && !declared.empty()) {
    // Declared with empty columns, so the chooser sees names and types before any storage is
    // sized.
    for (const Declared& d : declared) element->declareProperty(d.type, d.name);
    visit = choose(*element);
    // No visitor: start again with a new element, since adding the properties to this one would
    // append them a second time beside the empty columns.
    if (!visit) element = std::make_shared<Element>(elementName, count);
  }
  if (!visit) {
    for (const Declared& d : declared) {
      if (d.countType == BadType)
        element->addProperty(d.type, d.name);
      else
        element->addListProperty(d.countType, d.type, d.name);
    }
  }
  // An element without properties takes no bytes, so its count is neither checked nor read.
  if (declared.empty()) return element;

  try {
    ElementReader reader(*element, *file);
    if (visit)
      reader.streamFixedRecords(visit);
    else if (format == Ascii)
      reader.readAscii();
    else
      reader.readBinary(hostBigEndian != (format == BinaryBigEndian));
  } catch (...) {
    // Data may be partly consumed, so the input position no longer matches the next element and
    // later calls return null.
    endOfFile_ = true;
    throw;
  }
  return element;
}

}  // namespace ply
