#pragma once
// The workflow's first side bar: "Batch Setup" (the camera and the
// control-point windows) and "Start Processing". Its buttons reach the main
// window that the controller holds; the batch is accepted and not kept.

#include <QWidget>

#include <memory>

class Batch;
class QPushButton;

class ProjectStartSideBar : public QWidget {
  Q_OBJECT

 public:
  ProjectStartSideBar(QWidget* parent, std::shared_ptr<Batch> batch);

  QPushButton* pushButtonEditPhotos = nullptr;
  QPushButton* pushButtonEditControlPoints = nullptr;
  QPushButton* pushButtonStartProcessing = nullptr;
};
