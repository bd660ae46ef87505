#pragma once
// Relative pose of the second camera from an essential matrix.
//
// A point X in the first camera's frame lies at R X + t in the second's; t has
// unit length. Of the four poses E admits, the one that puts most point pairs
// in front of both cameras and nearer than 50 baselines is chosen (earlier
// candidate on ties: (R1, t), (R2, t), (R1, -t), (R2, -t)).

#include <opencv2/core.hpp>

// In a namespace of their own: unqualified calls with OpenCV arguments would
// otherwise also find cv::findEssentialMat and cv::recoverPose.
namespace nister {

// E = U diag(w) V^T (U, V^T with positive determinant), W = [0 1 0; -1 0 0; 0 0 1]:
// R1 = U W V^T, R2 = U W^T V^T, t = third column of U. Outputs in E's type.
void decomposeEssential(cv::InputArray E, cv::OutputArray R1, cv::OutputArray R2, cv::OutputArray t);

// Points as for findEssentialMat (any count >= 0, same type). `mask`, when not
// empty on entry, limits the pairs that may count (one row of N bytes); when
// wanted it receives the flags of the chosen pose. Returns that pose's count.
// Raises cv::Exception -215 for mismatched points or a mask of another size.
int recoverPose(cv::InputArray E, cv::InputArray points1, cv::InputArray points2, cv::OutputArray R,
                cv::OutputArray t, double focal, cv::Point2d principalPoint, cv::InputOutputArray mask = cv::noArray());

}  // namespace nister
