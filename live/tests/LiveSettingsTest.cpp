/*
 * Checks how LiveSettings writes and reads its YAML settings file. Saved defaults must match
 * kDefaultFile byte for byte, and a load changes only the keys the file holds, reporting bad keys
 * and values in the log. Values must also come back the same through a save and a load. Each case
 * uses a fresh LiveSettings and files in the fixture's temporary folder. savedText saves and reads
 * the text back, so comparing it with kDefaultFile, or an edited copy of it, checks every field at
 * once. Focal length changes are counted through the valueChanged signal.
 */
#include "live/LiveSettings.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <cstring>
#include <cerrno>
#include <functional>

namespace {

class LiveSettingsFile : public TempFolderTest {};

// Seventeen lines: two section headers and fifteen keys, with the GPS section first. Cases state
// what a load must change by editing a copy of this text with replaced.
const char* const kDefaultFile =
    "GPS:\n"
    "  baud_rate: 115200\n"
    "  com_port: COM1\n"
    "  gpsLeapSecondsOffset: 16\n"
    "camera:\n"
    "  image_width: 7360\n"
    "  image_height: 4912\n"
    "  focalLength35mm: 28\n"
    "  targetRes: 0.1\n"
    "  targetHeightFeet: 0\n"
    "  manualHeightFeet: 0\n"
    "  triggerOverlap: 80\n"
    "  triggerDistance: 70\n"
    "  triggerTime: 3\n"
    "  cameraDirection: 0\n"
    "  triggerType: 0\n"
    "  manualHeightMode: false\n";

// A failed save also fails the calling test, and the text read afterwards is then whatever the
// file holds.
std::string savedText(const LiveSettings& settings, const BPath& file) {
  EXPECT_TRUE(settings.save(file));
  return readFileText(file);
}

// Only the first occurrence is replaced. If from is missing, the check fails and prints from, and
// the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(LiveSettingsFile, DefaultsAreSeventeenLinesGpsFirst) {
  LiveSettings settings;
  EXPECT_EQ(savedText(settings, path("Settings.MivuLive")), kDefaultFile);
  // There is one entry per key, so the two section headers do not count: three GPS keys and twelve
  // camera keys.
  EXPECT_EQ(settings.entries.size(), 15u);
}

TEST_F(LiveSettingsFile, LoadingSetsOnlyWhatTheFileHolds) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // loaded one after another
    bool loads;
    std::string savedAfter;          // the file written afterwards
    std::string logged;              // a line expected in the log ("" none)
    std::string notLogged;           // a line part that must not appear
    // How many times focalLength35mm sent valueChanged over all files of the case.
    int focalLengthAnnouncements;
  };
  // Log lines wrap the path in double quotes inside single quotes, as '"<folder>/in.yaml"'.
  const std::string quoted = "'\"" + path("in.yaml").string() + "\"'";
  // An unknown key is reported under its section's name, as 'GPS' for speed. A bad image_width is
  // skipped while image_height in the same file still loads. Loading focal length 35 twice
  // announces once. "flag 0" turns a flag set by TRUE back off. 1878.0986 is saved as 1878.1.
  // Invalid YAML makes load return false and applies nothing. A list under camera is warned about
  // while GPS is still read.
  const Case cases[] = {
      {"trigger type alone", {"camera:\n  triggerType: 2\n"}, true,
       replaced(kDefaultFile, "triggerType: 0", "triggerType: 2"), "", "WARN", 0},
      {"unknown key names its section", {"GPS:\n  speed: 4\n"}, true, kDefaultFile,
       "WARN - Unexpected key 'GPS' found when parsing " + quoted + ", ignored", "", 0},
      // A value that is no number of its field is refused by key, value and
      // file, as the project file's are, and the field keeps its value.
      {"focal length with a unit", {"camera:\n  focalLength35mm: 35mm\n"}, true, kDefaultFile,
       "ERROR - Skipped key 'focalLength35mm' of section 'camera' when parsing " + quoted +
           ": '35mm' is not a number in range",
       "setFromStr", 0},
      {"focal length nan", {"camera:\n  focalLength35mm: nan\n"}, true, kDefaultFile,
       "ERROR - Skipped key 'focalLength35mm' of section 'camera' when parsing " + quoted +
           ": 'nan' is not a number in range",
       "setFromStr", 0},
      {"leap seconds abc", {"GPS:\n  gpsLeapSecondsOffset: abc\n"}, true, kDefaultFile,
       "ERROR - Skipped key 'gpsLeapSecondsOffset' of section 'GPS' when parsing " + quoted +
           ": 'abc' is not a number in range",
       "setFromStr", 0},
      {"image width not whole", {"camera:\n  image_width: 7360.5\n  image_height: 3000\n"}, true,
       replaced(kDefaultFile, "image_height: 4912", "image_height: 3000"),
       "ERROR - Skipped key 'image_width' of section 'camera' when parsing " + quoted +
           ": '7360.5' is not a whole decimal number in range",
       "setFromStr", 0},
      {"baud rate empty", {"GPS:\n  baud_rate:\n"}, true, kDefaultFile,
       "ERROR - Skipped key 'baud_rate' of section 'GPS' when parsing " + quoted +
           ": '' is not a whole decimal number in range",
       "setFromStr", 0},
      {"focal length twice", {"camera:\n  focalLength35mm: 35\n", "camera:\n  focalLength35mm: 35\n"}, true,
       replaced(kDefaultFile, "focalLength35mm: 28", "focalLength35mm: 35"), "INFO - camera focalLength35mm 35", "",
       1},
      {"flag TRUE", {"camera:\n  manualHeightMode: TRUE\n"}, true,
       replaced(kDefaultFile, "manualHeightMode: false", "manualHeightMode: true"), "", "", 0},
      // Yes/no words as the project file reads them; a misspelt one keeps the flag.
      {"flag yes", {"camera:\n  manualHeightMode: yes\n"}, true,
       replaced(kDefaultFile, "manualHeightMode: false", "manualHeightMode: true"), "", "", 0},
      {"flag 0", {"camera:\n  manualHeightMode: TRUE\n", "camera:\n  manualHeightMode: 0\n"}, true, kDefaultFile,
       "", "", 0},
      {"flag misspelt", {"camera:\n  manualHeightMode: TRUE\n", "camera:\n  manualHeightMode: ture\n"}, true,
       replaced(kDefaultFile, "manualHeightMode: false", "manualHeightMode: true"),
       "ERROR - Skipped key 'manualHeightMode' of section 'camera' when parsing " + quoted +
           ": 'ture' is not a yes/no value (true, false, yes, no, 1 or 0)",
       "", 0},
      {"six significant digits", {"camera:\n  targetHeightFeet: 1878.0986\n"}, true,
       replaced(kDefaultFile, "targetHeightFeet: 0", "targetHeightFeet: 1878.1"), "", "", 0},
      {"invalid YAML", {"camera:\n  triggerType: [2\n  image_width: 10\n"}, false, kDefaultFile,
       "ERROR - Error parsing configuration file " + quoted, "", 0},
      {"a list for a section", {"camera:\n  - triggerType\nGPS:\n  baud_rate: 9600\n"}, true,
       replaced(kDefaultFile, "baud_rate: 115200", "baud_rate: 9600"),
       "WARN - Unexpected key 'camera' found when parsing " + quoted + ", ignored", "", 0},
  };
  // Each case gets its own settings, counter and log capture, so no value or log line carries over
  // from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSettings settings;
    int announcements = 0;
    // The connection is made after construction, so setting the default 28 is never counted.
    QObject::connect(&settings.focalLength35mm, &SignaledDouble::valueChanged, [&] { ++announcements; });
    LogCapture log;
    // Every file of a case is written to the same in.yaml, each one replacing the one before, and
    // loaded in turn.
    for (const std::string& text : c.files) EXPECT_EQ(settings.load(write("in.yaml", text)), c.loads);
    EXPECT_EQ(announcements, c.focalLengthAnnouncements);
    if (!c.logged.empty()) {
      // When this check fails, the whole captured log is printed.
      EXPECT_TRUE(log.contains(QString::fromStdString(c.logged))) << log.lines().join("\n").toStdString();
    }
    if (!c.notLogged.empty()) {
      EXPECT_FALSE(log.containsPart(QString::fromStdString(c.notLogged)));
    }
    // Writing to out.yaml leaves in.yaml as the case wrote it.
    EXPECT_EQ(savedText(settings, path("out.yaml")), c.savedAfter);
  }
}

TEST_F(LiveSettingsFile, WrittenValuesReadBack) {
  LiveSettings written;
  written.com_port = "/dev/ttyUSB0";
  written.baud_rate = 9600;
  written.targetHeightFeet.set(1878.0986);
  written.triggerType = 1;
  written.manualHeightMode = true;
  ASSERT_TRUE(written.save(path("Settings.MivuLive")));
  LiveSettings read;
  ASSERT_TRUE(read.load(path("Settings.MivuLive")));
  EXPECT_EQ(read.com_port, "/dev/ttyUSB0");
  EXPECT_EQ(read.baud_rate, 9600);
  // The value comes back as 1878.1 because the file keeps six significant digits.
  EXPECT_DOUBLE_EQ(read.targetHeightFeet.value(), 1878.1);
  EXPECT_EQ(read.triggerType, 1);
  EXPECT_TRUE(read.manualHeightMode);
}

TEST_F(LiveSettingsFile, AFileThatCannotBeWrittenIsReported) {
  LiveSettings settings;
  LogCapture log;
  // The missing folder is never created, so the save fails with ENOENT and the log shows its
  // message.
  const BPath file = path("missing") / "Settings.MivuLive";
  EXPECT_FALSE(settings.save(file));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not write to: \"" + file.string() +
                                                  "\": " + std::strerror(ENOENT))));
}

TEST(SignaledDoubleValue, AnnouncesDefaultsThatDifferFromZero) {
  LiveSettings settings;  // all seven start at 0 and are set to their defaults
  EXPECT_EQ(settings.focalLength35mm.value(), 28.0);
  EXPECT_EQ(settings.targetHeightFeet.value(), 0.0);
  // entries keep file order: baud_rate, com_port, gpsLeapSecondsOffset, image_width, image_height,
  // then focalLength35mm at index 5.
  EXPECT_EQ(settings.entries[5].value->getType(), 9);
  EXPECT_EQ(settings.entries[5].key, "focalLength35mm");
  // The value is written without a decimal point, as it is in the saved file.
  EXPECT_EQ(settings.entries[5].value->toString(), "28");
}

}  // namespace
