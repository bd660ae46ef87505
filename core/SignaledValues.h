#pragma once
// Observable setting values: one value each, clamped to limits where it has
// them, announced through valueChanged only on a real change.
//
// Actions, check boxes, action groups and number fields bind to them in both
// directions (core/widgets/SignaledBindings.h, LineEditDouble::connectTo);
// because every set announces only real changes, a change travelling back to
// where it came from stops there. GUI thread only.

#include <QObject>

#include <string>

class SignaledBool : public QObject {
  Q_OBJECT

 public:
  explicit SignaledBool(bool value = false, QObject* parent = nullptr) : QObject(parent), value_(value) {}
  bool value() const { return value_; }

 signals:
  void valueChanged(bool value);

 public slots:
  // Stores and announces v when it differs from the value.
  virtual void set(bool v);
  bool get() const { return value_; }
  // Announces the current value unconditionally.
  void refresh() { emit valueChanged(value_); }

 private:
  bool value_;
};

class SignaledInt : public QObject {
  Q_OBJECT

 public:
  SignaledInt(int value, int minimum, int maximum, QObject* parent = nullptr);
  int value() const { return value_; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }

 signals:
  void valueChanged(int value);

 public slots:
  // Clamps v to [minimum, maximum]; stores and announces it when it differs.
  virtual void set(int v);
  // As set(v), and announces the (unchanged) value also when force is true.
  virtual void set(int v, bool force);
  virtual void incrementByOne() { set(value_ + 1); }
  virtual void decrementByOne() { set(value_ - 1); }
  void refresh() { emit valueChanged(value_); }

 private:
  int value_;
  int minimum_;
  int maximum_;
};

class SignaledFloat : public QObject {
  Q_OBJECT

 public:
  SignaledFloat(float value, float minimum, float maximum, QObject* parent = nullptr);
  float value() const { return value_; }
  float minimum() const { return minimum_; }
  float maximum() const { return maximum_; }

 signals:
  void valueChanged(float value);

 public slots:
  // Raises v to the minimum, lowers it to the maximum; stores and announces it
  // when it differs from the value or either is not a number.
  virtual void set(float v);
  virtual void incrementByOne() { set(value_ + 1); }
  virtual void decrementByOne() { set(value_ - 1); }
  void refresh() { emit valueChanged(value_); }

 private:
  float value_;
  float minimum_;
  float maximum_;
};

class SignaledDouble : public QObject {
  Q_OBJECT

 public:
  SignaledDouble(double value, double minimum, double maximum, QObject* parent = nullptr);
  // From text holding exactly one number (no leading white space, nothing
  // after it), effectively unlimited; any other text throws
  // boost::bad_lexical_cast (a std::bad_cast).
  explicit SignaledDouble(const std::string& text, QObject* parent = nullptr);
  double value() const { return value_; }
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }

 signals:
  void valueChanged(double value);

 public slots:
  // As SignaledFloat::set.
  virtual void set(double v);
  virtual void incrementByOne() { set(value_ + 1); }
  virtual void decrementByOne() { set(value_ - 1); }
  void refresh() { emit valueChanged(value_); }

 private:
  double value_ = 0;
  double minimum_;
  double maximum_;
};
