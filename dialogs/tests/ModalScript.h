#pragma once
// Test helper: answers the modal dialogs that a call opens, one step per
// dialog in the order they appear, from a polling timer that the dialogs' own
// event loops deliver. Records the object name (or class name) of every
// dialog it saw; a dialog beyond the script is cancelled and recorded, so a
// question that should not come fails the test instead of blocking it.
//
//   ModalScript script({[](QWidget* w) { ... accept ... }});
//   runTheCommand();
//   EXPECT_EQ(script.seen, QStringList{"MeshDialog"});

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class ModalScript {
 public:
  using Step = std::function<void(QDialog*)>;

  explicit ModalScript(std::deque<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  ~ModalScript() { timer_.stop(); }

  QStringList seen;
  bool finished() const { return steps_.empty(); }

 private:
  void poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog == handled_) return;
    handled_ = dialog;
    seen.push_back(dialog->objectName().isEmpty() ? dialog->metaObject()->className() : dialog->objectName());
    if (steps_.empty()) {
      dialog->reject();
      return;
    }
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    step(dialog);
  }

  QTimer timer_;
  std::deque<Step> steps_;
  QPointer<QDialog> handled_;
};
