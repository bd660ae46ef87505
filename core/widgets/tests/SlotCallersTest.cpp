/*
 * Tests small callers that invoke a slot on a target by name, with an int or string argument or
 * none, and callers that aim at the controller's current batch or layer. A slot name that does not
 * exist does nothing and logs nothing. A missing controller, batch or layer logs an error and
 * makes callSlot return false.
 */
#include "core/SlotCallers.h"

#include "core/testing/LogCapture.h"
#include "core/testing/FakeAppController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Target : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> calls;

 public slots:
  void convertCoordinates() { calls.push_back("convertCoordinates"); }
  void setIndex(int i) { calls.push_back("setIndex " + std::to_string(i)); }
  void openTemplate(std::string name) { calls.push_back("openTemplate " + name); }
};

}  // namespace

TEST(SlotCallers, CallTheNamedSlotWithTheirArgument) {
  Target target;
  SlotCallerInt intCaller(&target, "setIndex", 3);
  // The string caller takes its argument first and its target last, unlike the int caller.
  SlotCallerString stringCaller("Trimble", "openTemplate", &target);
  SlotCallerInt missing(&target, "noSuchSlot", 1);
  intCaller.callSlot();
  stringCaller.callSlot();
  missing.callSlot();  // not reported
  // Only the two existing slots leave a record, in the order they were called.
  EXPECT_EQ(target.calls, (std::vector<std::string>{"setIndex 3", "openTemplate Trimble"}));
}

TEST(SlotCallers, CurrentBatchAndLayerCallers) {
  struct Case { bool controller; bool batch; const char* slot; bool result; const char* log; };
  const Case cases[] = {
      {false, false, "convertCoordinates", false, "ERROR - Need a batch"},
      {true, false, "convertCoordinates", false, "ERROR - Need a batch"},
      {true, true, "convertCoordinates", true, nullptr},
      {true, true, "noSuchSlot", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    LogCapture log;
    // The controller is made only for the cases that need one, so the first case runs with none.
    std::unique_ptr<FakeAppController> controller;
    auto target = std::make_shared<Target>();
    if (c.controller) controller = std::make_unique<FakeAppController>(1);
    // Every case with a batch also has a controller, so this dereference always has one.
    if (c.batch) controller->batch = target;
    CurrentBatchCaller caller(c.slot);
    // A slot name missing on a present batch returns false without logging.
    EXPECT_EQ(caller.callSlot(), c.result);
    if (c.log) {
      EXPECT_EQ(log.lines(), QStringList{c.log});
    } else {
      EXPECT_TRUE(log.lines().isEmpty());
    }
    EXPECT_EQ(target->calls.size(), c.result ? 1u : 0u);
  }

  LogCapture log;
  FakeAppController controller(1);
  // The caller is made before any layer exists. The same caller succeeds once a layer is set, so
  // it looks up the layer on each call.
  CurrentLayerCaller* layerCaller = makeCurrentLayerCaller("convertCoordinates");
  EXPECT_FALSE(layerCaller->callSlot());
  EXPECT_TRUE(log.contains("ERROR - Need a layer"));
  auto layer = std::make_shared<Target>();
  controller.layer = layer;
  EXPECT_TRUE(layerCaller->callSlot());
  EXPECT_EQ(layer->calls.size(), 1u);
  // The batch factory returns a caller as well.
  EXPECT_NE(makeCurrentBatchCaller("doFeatureMatching"), nullptr);
}

#include "SlotCallersTest.moc"
