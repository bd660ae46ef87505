/*
 * Tests the GPS bar on a live model: its altitude, speed and ground coverage labels, the connect
 * flow with its baud-rate prompt, the trigger and number fields, image templates, and the note
 * about an unusable trigger spacing. Most tests use the quiet fixture, whose receiver records the
 * port and baud it was started with. The last test gives the model a real reader on a
 * pseudo-terminal and lets the receiver hang up.
 */
#include "live/GpsBar.h"

#include "QuietLiveModel.h"
#include "batch/Batch.h"
#include "core/SignaledValues.h"
#include "core/testing/LogCapture.h"
#include "core/StringConversions.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/LineEditDouble.h"
#include "core/widgets/MyLabel.h"
#include "live/testing/FlatSrtmTile.h"
#include "live/testing/GpsTestData.h"
#include "live/testing/PseudoTerminal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

// The bar is built only after the base set-up, which provides the model it reads.
class GpsBarFixture : public QuietLiveModelTest {
 protected:
  void SetUp() override {
    QuietLiveModelTest::SetUp();
    bar = std::make_unique<GpsBar>(nullptr, model.get());
  }

  std::unique_ptr<GpsBar> bar;
};

}  // namespace

TEST_F(GpsBarFixture, AltitudesAboveSeaAndGroundInFeetThenMetresAfterAClick) {
  // 100 m up; the ground from a synthetic SRTM tile, or 0 where there is none.
  struct Case {
    int groundM;  // < 0: no tile
    const char* aslFeet;
    const char* aglFeet;
    const char* aslMetres;
    const char* aglMetres;
  };
  const Case cases[] = {
      {20, "Altitude ASL (feet): 328", "Altitude AGL (feet): 262", "Altitude ASL (meters): 100",
       "Altitude AGL (meters): 80"},
      {-1, "Altitude ASL (feet): 328", "Altitude AGL (feet): 328", "Altitude ASL (meters): 100",
       "Altitude AGL (meters): 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groundM);
    // Removes the previous case's tile, so the case without ground really has none.
    std::filesystem::remove_all(path("srtm"));
    if (c.groundM >= 0) {
      ASSERT_TRUE(writeFlatSrtmTile(path("srtm"), 172.5, -43.5, int16_t(c.groundM)));
    }
    // A fresh ground model (it tries a tile once) and a fresh bar (feet).
    model->groundModel = std::make_unique<SrtmGroundModel>(path("srtm"));
    bar = std::make_unique<GpsBar>(nullptr, model.get());
    model->hasPosition = true;
    model->position = Eigen::Vector3d(172.5, -43.5, 100);
    model->positionInFrame = Eigen::Vector3d(0, 0, 100);
    bar->doUpdate();
    // 100 m is 328.08 feet, shown as 328; with ground at 20 m, the 80 m above it give 262 feet.
    EXPECT_EQ(bar->labelAltitudeASL->text(), c.aslFeet);
    EXPECT_EQ(bar->labelAltitudeAGL->text(), c.aglFeet);
    // Each label keeps its own unit, and a click switches that unit to metres.
    QTest::mouseClick(bar->labelAltitudeASL, Qt::LeftButton);
    QTest::mouseClick(bar->labelAltitudeAGL, Qt::LeftButton);
    EXPECT_EQ(bar->labelAltitudeASL->text(), c.aslFeet);  // until the next update
    bar->doUpdate();
    EXPECT_EQ(bar->labelAltitudeASL->text(), c.aslMetres);
    EXPECT_EQ(bar->labelAltitudeAGL->text(), c.aglMetres);
  }
}

TEST_F(GpsBarFixture, SpeedCyclesThroughKnotsKilometresAndMetresPerSecond) {
  model->hasPosition = true;
  // The model speed is in km/h: 100 km/h is 100 / 1.852 = 53.9957 knots and 100 / 3.6 = 27.7778
  // m/s. The fourth look shows the cycle wrapping back to knots.
  model->speed = 100;
  const char* speeds[] = {"Speed (knots): 53.9957", "Speed (km/h): 100", "Speed (m/s): 27.7778",
                          "Speed (knots): 53.9957"};
  for (const char* expected : speeds) {
    bar->doUpdate();
    EXPECT_EQ(bar->labelSpeed->text(), expected);
    emit bar->labelSpeed->clicked();
  }
}

TEST_F(GpsBarFixture, GroundCoverageFollowsFocalLengthImageSizeAndManualHeight) {
  model->settings.focalLength35mm.set(28);
  model->settings.image_width = 7360;
  model->settings.image_height = 4912;
  model->settings.manualHeightMode = true;
  // The manual height is entered in feet, and 100 / 0.3048 feet is exactly 100 m.
  model->settings.manualHeightFeet.set(100 / 0.3048);
  bar->doUpdate();
  // Matches 100 m × 36 / 28 mm = 128.571 m across, and 128.571 × 4912 / 7360 = 85.8075 m along the
  // short side.
  EXPECT_EQ(bar->labelGroundCoverage->text(), "Ground coverage: 128.571 x 85.8075");
}

TEST_F(GpsBarFixture, ConnectingAsksTheBaudRateAndSavesOnlyAChangedOne) {
  const BPath settingsFile = model->settingsFile;
  struct Case {
    int stored;
    int expectedCurrent;
    QString answer;
    bool saves;
  };
  // A stored rate that is not in the list preselects item 0, while 9600 preselects item 3. The
  // settings file is written only when the answer differs from the stored rate.
  for (const Case& c : {Case{14400, 0, "1200", true}, Case{9600, 3, "9600", false}, Case{9600, 3, "4800", true}}) {
    std::filesystem::remove(settingsFile);
    model->settings.baud_rate = c.stored;
    model->settings.com_port = "/dev/ttyTEST";
    ScriptedPromptService prompts;
    prompts.answerItem(c.answer);
    // Connecting asks for the baud rate once and starts the receiver on the stored port. The
    // second call disconnects.
    bar->startStop();
    ASSERT_EQ(prompts.itemRequests.size(), 1u);
    EXPECT_EQ(prompts.itemRequests[0].label, "Baud rate");
    EXPECT_EQ(prompts.itemRequests[0].current, c.expectedCurrent) << c.stored;
    EXPECT_EQ(std::filesystem::exists(settingsFile), c.saves) << c.stored;
    EXPECT_EQ(gps->startedPort, "/dev/ttyTEST");
    EXPECT_EQ(gps->startedBaud, c.answer.toInt());
    EXPECT_EQ(bar->groupBoxGps->title(), "GPS:  Connected");
    EXPECT_EQ(bar->pushButtonConnect->text(), "Disconnect");
    bar->startStop();
    EXPECT_EQ(bar->groupBoxGps->title(), "GPS:  Not Connected");
    EXPECT_EQ(bar->pushButtonConnect->text(), "Connect");
  }
}

TEST_F(GpsBarFixture, APortThatDidNotOpenShowsNotConnectedAtTheNextUpdate) {
  gps->opens = false;
  ScriptedPromptService prompts;
  prompts.answerItem("9600");
  bar->startStop();
  // The title says Connected right after the click; only the next update sees that the port did
  // not open, and resets the title and button.
  EXPECT_EQ(bar->groupBoxGps->title(), "GPS:  Connected");
  bar->doUpdate();
  EXPECT_EQ(bar->groupBoxGps->title(), "GPS:  Not Connected");
  EXPECT_EQ(bar->pushButtonConnect->text(), "Connect");
}

TEST_F(GpsBarFixture, TriggerFieldsFollowTheTriggerType) {
  // The order 1, 2, 0 takes each field through both an enabled and a disabled state.
  for (int type : {1, 2, 0}) {
    bar->comboBoxTriggerType->setCurrentIndex(type);
    EXPECT_EQ(model->settings.triggerType, type);
    EXPECT_EQ(bar->lineEditTriggerOverlap->isEnabled(), type == 0) << type;
    EXPECT_EQ(bar->lineEditTriggerDistance->isEnabled(), type == 1) << type;
    EXPECT_EQ(bar->lineEditTriggerTime->isEnabled(), type == 2) << type;
  }
}

TEST_F(GpsBarFixture, ATemplateWithOnlyAWidthLeavesTheImageSize) {
  bar->setImageSize(Eigen::Vector2i(7360, 4912));
  const BPath onlyWidth = write("only-width.yml", "image:\n  width: 4000\n");
  const BPath both = write("both.yml", "image:\n  width: 4000\n  height: 3000\n");
  ScriptedPromptService prompts;
  prompts.answerOpenFileName(pathToQString(onlyWidth));
  prompts.answerOpenFileName(pathToQString(both));
  // A template that gives only a width is refused, and the size already shown stays.
  EXPECT_FALSE(bar->loadImageTemplate());
  EXPECT_EQ(bar->labelImageSize->text(), "7360 x 4912 pixels");
  EXPECT_TRUE(bar->loadImageTemplate());
  EXPECT_EQ(bar->labelImageSize->text(), "4000 x 3000 pixels");
  EXPECT_EQ(model->settings.image_width, 4000);
  EXPECT_EQ(model->settings.image_height, 3000);
}

// Each number field takes only values the model can use: the rest is
// refused in place, the setting keeps its value and the bar names the field
// and the reason.
TEST_F(GpsBarFixture, NumberFieldsRefuseValuesOutsideTheirRange) {
  LiveSettings& s = model->settings;
  struct Field {
    const char* name;
    LineEditDouble* edit;
    SignaledDouble* setting;
    std::vector<const char*> refused;
    std::vector<std::pair<const char*, double>> taken;
  };
  // The refused texts cover unparsable input, an empty field, overflow to infinity, nan, inf, and
  // values at or past each range's limit. Overlap must lie from 0 to below 100; every other field
  // must be above 0.
  const std::vector<Field> fields = {
      {"Overlap (%)", bar->lineEditTriggerOverlap, &s.triggerOverlap, {"100", "150", "-1", "abc", "", "1e400", "nan"},
       {{"0", 0}, {"99.5", 99.5}}},
      {"Distance (meters)", bar->lineEditTriggerDistance, &s.triggerDistance, {"0", "-5", "abc", "inf"},
       {{"12.5", 12.5}}},
      {"Time (seconds)", bar->lineEditTriggerTime, &s.triggerTime, {"0", "-1", "x1"}, {{"0.5", 0.5}}},
      {"Manual Height (feet)", bar->lineEditManualHeight, &s.manualHeightFeet, {"0", "-100", "ten"}, {{"400", 400}}},
      {"Focal length (mm)", bar->lineEditFocalLength, &s.focalLength35mm, {"0", "-28", "28mm"}, {{"35", 35}}},
      {"Target res (meters)", bar->lineEditTargetRes, &s.targetRes, {"0", "-0.1", ""}, {{"0.05", 0.05}}},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    // Trigger fields are enabled only for their own trigger type, so each one is enabled here
    // before it is edited.
    f.edit->setEnabled(true);
    for (const char* text : f.refused) {
      SCOPED_TRACE(text);
      const double before = f.setting->value();
      f.edit->setText(text);
      emit f.edit->editingFinished();
      EXPECT_EQ(f.setting->value(), before);
      EXPECT_EQ(f.edit->getValue(), before);  // the field shows the setting again
      EXPECT_FALSE(bar->labelFieldProblem->isHidden());
      EXPECT_TRUE(bar->labelFieldProblem->text().startsWith(QString(f.name) + ": "))
          << bar->labelFieldProblem->text().toStdString();
    }
    for (const auto& [text, value] : f.taken) {
      SCOPED_TRACE(text);
      f.edit->setText(text);
      emit f.edit->editingFinished();
      EXPECT_EQ(f.setting->value(), value);
      EXPECT_TRUE(bar->labelFieldProblem->isHidden());
    }
  }
  // The exact wording for a value out of range and for a text that is not a number.
  bar->lineEditTriggerOverlap->setText("100");
  emit bar->lineEditTriggerOverlap->editingFinished();
  EXPECT_EQ(bar->labelFieldProblem->text(), "Overlap (%): 100 refused, it must be from 0 to below 100");
  bar->lineEditFocalLength->setText("abc");
  emit bar->lineEditFocalLength->editingFinished();
  EXPECT_EQ(bar->labelFieldProblem->text(), "Focal length (mm): \"abc\" is not a number");
}

TEST_F(GpsBarFixture, AnUnusableSpacingIsShownWhileTriggeringIsOn) {
  model->settings.focalLength35mm.set(0);  // as a settings file may hold it
  // Time triggering with a time of 0 gives a spacing that cannot fire.
  model->setTriggerType(2);
  model->settings.triggerTime.set(0);
  model->doUpdate();
  EXPECT_TRUE(bar->labelTriggerProblem->isHidden());  // triggering off: nothing fires, nothing to say
  // Turning auto-trigger on is enough for the next model update to show the note. The note names
  // the time, not the zero focal length.
  bar->checkBoxAutoTrigger->setChecked(true);
  model->doUpdate();
  EXPECT_FALSE(bar->labelTriggerProblem->isHidden());
  EXPECT_EQ(bar->labelTriggerProblem->text(), "No automatic shots: the trigger time must be above 0 s");
  model->settings.triggerTime.set(2);
  model->doUpdate();
  EXPECT_TRUE(bar->labelTriggerProblem->isHidden());
}

namespace {

// The bar on a model whose receiver is a real reader on a pseudo-terminal.
class GpsBarOnAPort : public TempFolderTest {
 protected:
  // A real reader replaces the quiet fixture's receiver, with no startup commands, no sound
  // trigger and a four-byte sound file. The model's timer is stopped, so the bar changes only when
  // the test updates it.
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    auto batch = std::make_shared<Batch>();
    batch->projectFolder = path("project");
    std::filesystem::create_directories(batch->projectFolder);
    LiveViewSetup setup;
    auto reader = std::make_unique<GpsThread>();
    reader->startupFileSetting = [] { return std::string(); };
    setup.gps = std::move(reader);
    setup.triggerSoundFile = write("CameraTriggerSound.wav", "RIFF");
    setup.srtmFolder = path("srtm");
    setup.useSoundTrigger = false;
    model = std::make_unique<LiveViewModel>(nullptr, batch, std::move(setup));
    model->timer.stop();
    model->settings.com_port = pty.slavePath();
    bar = std::make_unique<GpsBar>(nullptr, model.get());
  }

  // Declared first, so it is destroyed last and still captures what the reader logs until the
  // model is gone.
  LogCapture log;
  PseudoTerminal pty;  // outlives the model, whose reader has it open
  std::unique_ptr<LiveViewModel> model;
  std::unique_ptr<GpsBar> bar;
};

}  // namespace

TEST_F(GpsBarOnAPort, AReceiverThatGoesAwayShowsNotConnected) {
  ScriptedPromptService prompts;
  prompts.answerItem("115200");
  bar->startStop();
  ASSERT_EQ(bar->groupBoxGps->title(), "GPS:  Connected");
  // Also ends when the reader has stopped, so a failed start fails the next steps without a full
  // wait.
  ASSERT_TRUE(waitUntil([&] { return log.contains("INFO - Started GPS") || !model->receiverRunning(); }));
  ASSERT_TRUE(pty.send(ggaSentence("120000.00", 4807.038, 1131.0, 545.4)));
  // Only the first 20 bytes of a second sentence, so the line goes down in the middle of a
  // sentence.
  ASSERT_TRUE(pty.send(ggaSentence("120001.00", 4807.038, 1131.0, 545.4).substr(0, 20)));
  // The hang-up comes only after the reader has taken every byte, including the partial sentence.
  ASSERT_TRUE(waitUntil([&] { return pty.unreadBytes() == 0; }));
  pty.closeReceiverSide();
  // The bar sees the stopped reader only on an update, so each look updates first.
  ASSERT_TRUE(waitUntil([&] {
    bar->doUpdate();
    return bar->groupBoxGps->title() == "GPS:  Not Connected";
  }));
  EXPECT_EQ(bar->pushButtonConnect->text(), "Connect");
  EXPECT_TRUE(log.containsPart(QString::fromStdString("ERROR - Reading from GPS port \"" + pty.slavePath() + "\" failed")));
  // Connect again is offered: the next click asks for the baud rate.
  prompts.cancelItem();
  bar->startStop();
  EXPECT_EQ(prompts.itemRequests.size(), 2u);
}
