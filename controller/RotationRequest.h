#pragma once
// The question of the layer menu's "Transform Dialog" ("RotationDialog"),
// asked through the prompt service: a rotation by an angle about one axis,
// applied to the current layer or to the current batch's scene. The widget
// comes with the workflow dialogs; tests script the answer.
//
//   RotationRequest request;
//   if (promptService().askDialog(request)) layer->applyTransform(request.transform());

#include "camera/Transform.h"
#include "core/PromptService.h"

#include <Eigen/Geometry>

#include <cmath>

class RotationRequest final : public DialogRequest {
 public:
  enum ApplyTo { CurrentLayer = 0, CurrentScene = 1 };
  enum Axis { XAxis = 0, YAxis = 1, ZAxis = 2 };

  QString dialogName() const override { return QStringLiteral("RotationDialog"); }
  QString title() const override { return QStringLiteral("RotationDialog"); }

  // The rotation of angleDeg degrees about the unit axis (X 1, 0, 0; Y 0, 1, 0;
  // any other Z 0, 0, 1), without translation, scale 1.
  Transform transform() const {
    const Eigen::Vector3d unitAxis = axis == XAxis   ? Eigen::Vector3d::UnitX()
                                     : axis == YAxis ? Eigen::Vector3d::UnitY()
                                                     : Eigen::Vector3d::UnitZ();
    Transform rotation;
    rotation.rotation = Eigen::AngleAxisd(angleDeg * M_PI / 180.0, unitAxis).toRotationMatrix();
    return rotation;
  }

  // Preset as the dialog starts; the answers once it was accepted.
  int applyTo = CurrentLayer;
  int axis = XAxis;
  double angleDeg = 0;
};
