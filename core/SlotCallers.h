#pragma once
// Objects that call a slot named by a string, for menu actions:
//
//   connect(action, &QAction::triggered, makeCurrentBatchCaller("doFeatureMatching"),
//           &CurrentBatchCaller::callSlot);
//
// A slot name is the bare method name ("convertCoordinates"); the method must
// be a slot or invokable method of the target's class. Calls use Qt's
// automatic connection type (direct on the target's thread). The current
// batch and layer callers hold their target and a StepCall (core/StepCall.h)
// until the call returns. GUI thread only.

#include <QObject>

#include <string>

// Calls `slotName(int)` on a fixed target with a fixed argument.
class SlotCallerInt : public QObject {
  Q_OBJECT

 public:
  SlotCallerInt(QObject* target, std::string slotName, int argument, QObject* parent = nullptr);

 public slots:
  // The outcome is not reported.
  void callSlot();

 private:
  QObject* target_;
  std::string slotName_;
  int argument_;
};

// Calls `slotName(std::string)` on a fixed target with a fixed text.
class SlotCallerString : public QObject {
  Q_OBJECT

 public:
  SlotCallerString(std::string argument, std::string slotName, QObject* target, QObject* parent = nullptr);

 public slots:
  void callSlot();

 private:
  std::string argument_;
  std::string slotName_;
  QObject* target_;
};

// Calls `slotName()` on whatever batch is current (AppController).
class CurrentBatchCaller : public QObject {
  Q_OBJECT

 public:
  explicit CurrentBatchCaller(std::string slotName, QObject* parent = nullptr);

 public slots:
  // False, after logging "Need a batch" at ERROR, when there is no batch;
  // otherwise whether Qt could invoke the method.
  bool callSlot();

 private:
  std::string slotName_;
};

// Calls `slotName()` on whatever layer is current (AppController).
class CurrentLayerCaller : public QObject {
  Q_OBJECT

 public:
  explicit CurrentLayerCaller(std::string slotName, QObject* parent = nullptr);

 public slots:
  // As CurrentBatchCaller::callSlot, with "Need a layer".
  bool callSlot();

 private:
  std::string slotName_;
};

// A caller for the name, kept alive in a program-wide list until exit.
CurrentBatchCaller* makeCurrentBatchCaller(const std::string& slotName);
CurrentLayerCaller* makeCurrentLayerCaller(const std::string& slotName);
