// The GPS bar destroyed while one of its fields holds an edit: the field
// finishes the edit as the base destructors hide the bar, and the bar's own
// handlers may no longer take it into the flight settings.

#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuietLiveModel.h"
#include "core/SignaledValues.h"
#include "core/testing/FocusedField.h"
#include "core/widgets/LineEditDouble.h"
#include "live/GpsBar.h"

namespace {

template <class Field>
std::function<QLineEdit*(QWidget&)> barField(Field* Ui_GpsBar::*member) {
  return [member](QWidget& bar) -> QLineEdit* { return dynamic_cast<GpsBar&>(bar).*member; };
}

using EditLeftOnCloseOfTheGpsBar = QuietLiveModelTest;

}  // namespace

TEST_F(EditLeftOnCloseOfTheGpsBar, ReachesNoHandlerOfTheDestroyedBar) {
  LiveSettings& settings = model->settings;
  const auto open = [this] { return std::make_unique<GpsBar>(nullptr, model.get()); };
  const std::vector<FieldEditCase> cases = {
      {"Focal length", open, barField(&Ui_GpsBar::lineEditFocalLength), barField(&Ui_GpsBar::lineEditTargetRes), "21",
       "33",
       [&settings](QWidget&, QObject& context) {
         auto changes = std::make_shared<int>(0);
         QObject::connect(&settings.focalLength35mm, &SignaledDouble::valueChanged, &context,
                          [changes] { ++*changes; });
         return [changes] { return *changes; };
       }},
      {"COM port", open, barField(&Ui_GpsBar::lineEditComPort), barField(&Ui_GpsBar::lineEditFocalLength),
       "/dev/ttyS1", "/dev/ttyUSB1",
       [&settings](QWidget&, QObject&) {
         // The port is a plain string: count the changes seen at each look.
         auto seen = std::make_shared<std::pair<std::string, int>>(settings.com_port, 0);
         return [seen, &settings] {
           if (settings.com_port != seen->first) {
             seen->first = settings.com_port;
             ++seen->second;
           }
           return seen->second;
         };
       }},
  };
  for (const FieldEditCase& c : cases) expectEditLeftInADestroyedWindowReachesNothing(c);
}
