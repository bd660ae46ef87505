#pragma once
// Pose of a calibrated camera from N known 3D points and their pixels
// (perspective-n-point), the program's own iterative method.
//
// A start (a plane-to-image homography for near-coplanar points or fewer than
// four; for four or five points spread in depth the three-point solution that
// fits all of them best; a direct linear transform otherwise) is refined by
// Levenberg-Marquardt on the pixel reprojection error, lens distortion
// included. The pose maps world to camera: Xc = R(rvec) X + tvec. A
// refinement step that meets a system that is not finite is rejected.
//
// Both routines keep no state and may run on several threads at once.
// Argument checks raise cv::Exception -215 with the unit "general\myOpenCv".

#include <opencv2/core.hpp>

// The unit named in the errors of the PnP routines.
inline constexpr const char* kMyOpenCvUnit = "general\\myOpenCv";

// objectPoints: N 3D points (1 x N or N x 1 three-channel, or N x 3; float or
// double); imagePoints: N pixels likewise with two values. A: 3 x 3 intrinsic
// matrix. distortion: OpenCV's coefficient vector, empty for none. rvec, tvec:
// three float or double values each (row, column or one 3-channel element),
// the start pose when useInitialPose is non-zero, and on return the result in
// their own shape and type. A NaN or infinite point raises cv::Exception -215
// (line 50).
void MyCvFindExtrinsicCameraParams2(const cv::Mat& objectPoints, const cv::Mat& imagePoints, const cv::Mat& A,
                                    const cv::Mat& distortion, cv::Mat& rvec, cv::Mat& tvec, int useInitialPose);

// Array form: checks that both point lists hold the same number of float or
// double points, creates rvec and tvec as 3 x 1 doubles (an existing 3 x 1
// double keeps its contents, the start pose) and solves.
void MyCvSolvePnP(cv::InputArray opoints, cv::InputArray ipoints, cv::InputArray intrinsics,
                  cv::InputArray distortion, cv::OutputArray rvec, cv::OutputArray tvec, bool useInitialPose);
