#pragma once
// The question of the layer menu's "Transform Dialog", asked through the
// prompt service: a rotation by an angle about one axis, for the current
// layer or the current scene. The dialog that shows it registers under the
// name "RotationDialog"; until then the question is answered cancelled.
//
//   RotationRequest request;
//   if (promptService().askDialog(request)) rotate(request.angleDeg, request.axis, request.target);

#include "core/PromptService.h"

#include <QString>

class RotationRequest final : public DialogRequest {
 public:
  enum Axis { XAxis = 0, YAxis = 1, ZAxis = 2 };   // "X-Axis", "Y-Axis", "Z-Axis"
  enum Target { CurrentLayer = 0, CurrentScene = 1 };  // "Current Layer", "Current Scene"

  QString dialogName() const override { return QStringLiteral("RotationDialog"); }
  QString title() const override { return QStringLiteral("RotationDialog"); }

  // As the dialog starts: 0 degrees about x, for the current layer.
  double angleDeg = 0;  // right-handed about the axis
  int axis = XAxis;
  int target = CurrentLayer;
};
