#pragma once
// cv::GaussianBlur run in bands of rows on the program-wide parallel-for
// pool. OpenCV blurs float images on one thread; the ortho blender's weight
// blur (kernels of a few hundred pixels over regions of millions) is split
// into one band per pool thread instead. Each band is blurred as a view into
// the whole source, so that rows beyond the band are read from the source
// and only rows beyond the image take the border: the result equals one
// cv::GaussianBlur call over the whole image, and does not depend on the
// number of bands.

namespace cv {
class Mat;
}

// `destination` (created with the source's size and type; it must not share
// pixels with `source`) = cv::GaussianBlur(source, kernel kernelSize x
// kernelSize, sigma in both directions, borderType). kernelSize odd and
// positive, or 0 with sigma > 0 (sized from sigma as OpenCV does).
void gaussianBlurInBands(const cv::Mat& source, cv::Mat& destination, int kernelSize, double sigma, int borderType);
