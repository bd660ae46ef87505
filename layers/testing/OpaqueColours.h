#pragma once
// Opaque colours the layer tests compare vertex colours with.

#include <osg/Vec4ub>

inline const osg::Vec4ub kBlack(0, 0, 0, 255);
inline const osg::Vec4ub kRed(255, 0, 0, 255);
inline const osg::Vec4ub kGreen(0, 255, 0, 255);
inline const osg::Vec4ub kBlue(0, 0, 255, 255);
inline const osg::Vec4ub kCyan(0, 255, 255, 255);
