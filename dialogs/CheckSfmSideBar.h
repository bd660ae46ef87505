#pragma once
// The side-bar panel shown after structure from motion: go on to the next
// step when the scene looks good, or repair it (a trouble-shooting list of
// four symptoms, each explained with a button that leads to the fix, and the
// manual scene actions). Holds nothing but its form; every action goes to
// the controller or the main window (the parent given at construction).

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

class Ui_CheckSfmSideBar {
 public:
  QGroupBox* groupBox_5 = nullptr;
  QPushButton* pushButtonNext = nullptr;
  QGroupBox* groupBox = nullptr;
  QLabel* label = nullptr;
  QPushButton* pushButtonClearScene = nullptr;
  QPushButton* pushButtonRevertScene = nullptr;
  QPushButton* pushButtonSaveScene = nullptr;
  QPushButton* pushButtonResumeSfmDialog = nullptr;
  QGroupBox* groupBox_6 = nullptr;
  QRadioButton* radioButton_1 = nullptr;
  QGroupBox* groupBox_1 = nullptr;
  QPushButton* pushButton_1 = nullptr;
  QRadioButton* radioButton_2 = nullptr;
  QGroupBox* groupBox_2 = nullptr;
  QPushButton* pushButton_2 = nullptr;
  QRadioButton* radioButton_3 = nullptr;
  QGroupBox* groupBox_3 = nullptr;
  QPushButton* pushButton_3 = nullptr;
  QRadioButton* radioButton_4 = nullptr;
  QGroupBox* groupBox_4 = nullptr;
  QPushButton* pushButtonEditAlignment = nullptr;

  void setupUi(QWidget* panel);
};

class CheckSfmSideBar : public QWidget, public Ui_CheckSfmSideBar {
  Q_OBJECT

 public:
  explicit CheckSfmSideBar(QWidget* parent);

 private slots:
  // The side bar moves on to the control points (state 3).
  void onNextPressed();
  // The main window's startProcessing(): the batch options, then the steps.
  void gotoOptions();
  // Nothing: the edit button goes straight to the camera window.
  void editAlignment();
  // Shows only the explanation box of symptom `id` (1 to 4); none otherwise.
  void showSubOption(int id);

 private:
  QButtonGroup* symptoms_ = nullptr;
  QPointer<QWidget> mainWindow_;
};
