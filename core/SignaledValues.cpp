/*
 * Implements the setters behind the observable values. Each setter brings the incoming value
 * within the object's limits, returns without storing or emitting when nothing changed, and
 * otherwise stores it first and then emits it, so a slot connected to valueChanged that reads
 * value() sees the new one.
 */
#include "core/SignaledValues.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>

namespace {

// Raised to the minimum first, then lowered to the maximum; a NaN passes.
template <class T>
T clampToLimits(T v, T minimum, T maximum) {
  // For limits 0 to 10, 12 is lowered to 10 and -3 is raised to 0, while a value inside stays as
  // it is.
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  return v;
}

}  // namespace

void SignaledBool::set(bool v) {
  if (v == value_) return;
  value_ = v;
  emit valueChanged(v);
}

SignaledInt::SignaledInt(int value, int minimum, int maximum, QObject* parent)
    : QObject(parent), value_(value), minimum_(minimum), maximum_(maximum) {}

void SignaledInt::set(int v) { set(v, false); }

// Clamping comes first, so with maximum 10, set(99, true) stores and emits 10, and set(10, true)
// on a stored 10 still emits 10.
void SignaledInt::set(int v, bool force) {
  v = clampToLimits(v, minimum_, maximum_);
  if (v == value_ && !force) return;
  value_ = v;
  emit valueChanged(v);
}

SignaledFloat::SignaledFloat(float value, float minimum, float maximum, QObject* parent)
    : QObject(parent), value_(value), minimum_(minimum), maximum_(maximum) {}

void SignaledFloat::set(float v) {
  v = clampToLimits(v, minimum_, maximum_);
  // A NaN on either side counts as a change, so it is stored and emitted every time it is set.
  if (v == value_ && !std::isnan(v) && !std::isnan(value_)) return;
  value_ = v;
  emit valueChanged(v);
}

SignaledDouble::SignaledDouble(double value, double minimum, double maximum, QObject* parent)
    : QObject(parent), value_(value), minimum_(minimum), maximum_(maximum) {}

// The limits are the most negative and most positive finite doubles, so only infinities are
// clamped, to those limits. value_ starts at 0 from its member initialiser before set stores the
// parsed number.
SignaledDouble::SignaledDouble(const std::string& text, QObject* parent)
    : QObject(parent), minimum_(-std::numeric_limits<double>::max()), maximum_(std::numeric_limits<double>::max()) {
  set(boost::lexical_cast<double>(text));
}

void SignaledDouble::set(double v) {
  v = clampToLimits(v, minimum_, maximum_);
  if (v == value_ && !std::isnan(v) && !std::isnan(value_)) return;
  value_ = v;
  emit valueChanged(v);
}
