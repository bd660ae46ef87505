// A window destroyed while one of its fields holds an edit: the field
// finishes the edit as the base destructors hide the window, and none of the
// window's own members may act on it then.

#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>
#include <vector>

#include "core/testing/FocusedField.h"
#include "core/testing/LogCapture.h"
#include "editors/MatchTimeStampDialog.h"

namespace {

template <class Window, class Field>
std::function<QLineEdit*(QWidget&)> editorField(Field* Window::*member) {
  return [member](QWidget& window) -> QLineEdit* { return dynamic_cast<Window&>(window).*member; };
}

}  // namespace

TEST(EditLeftOnClose, ReachesNoMemberOfTheDestroyedWindow) {
  LogCapture log;
  using M = MatchTimeStampDialog;
  const std::vector<FieldEditCase> cases = {
      {"MatchTimeStampDialog / clock difference", [] { return std::make_unique<M>(nullptr); },
       editorField(&M::lineEditClockDiff), editorField(&M::lineEditMatchThreshold), "00:00:05", "00:00:07",
       [&log](QWidget&, QObject&) {
         return [&log] { return int(log.lines().filter("New clock diff").size()); };
       }},
  };
  for (const FieldEditCase& c : cases) expectEditLeftInADestroyedWindowReachesNothing(c);
}
