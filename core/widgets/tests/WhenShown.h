#pragma once
// Test helper: runs `act` on the modal dialog of type Dialog once it is
// shown (the dialog's own event loop delivers the polling timer).
//
//   whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
//   prompts.askQuestion(question);

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

template <class Dialog>
void whenShown(std::function<void(Dialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}
