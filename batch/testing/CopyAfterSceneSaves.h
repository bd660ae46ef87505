#pragma once
// A log sink that copies the data folder as a kill would leave it right
// after each save of the scene file: at the first line logged after "Saving
// Scene: <scene file>" (the save's own line comes before its writes). The
// claim on the steps is left out of the copies: a killed run's claim is
// taken over by the next run, a live one's would be waited for.
//
//   const auto sink = std::make_shared<CopyAfterSceneSaves>(batch.getSceneFile(),
//                                                           sceneStepsClaimFile(batch), copiesFolder);
//   setLogSink(sink);
//   ... run ...
//   setLogSink(nullptr);
//   for (const BPath& copy : sink->copies()) ...   // folders 0, 1, ... in order of the saves
//   sink->lines();                                   // every line logged

#include "core/BPath.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/testing/RecordingLogSink.h"

#include <QString>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

class CopyAfterSceneSaves : public RecordingLogSink {
 public:
  CopyAfterSceneSaves(const BPath& sceneFile, const BPath& claimFile, const BPath& copiesFolder)
      : dataFolder_(sceneFile.parent_path()),
        claimName_(claimFile.filename()),
        copiesFolder_(copiesFolder),
        saveLine_(QString::fromStdString("Saving Scene: " + quotedPathForLog(sceneFile))) {}
  void log(const QString& message, int level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    record(message, level);
    if (copyDue_) {
      copyDue_ = false;
      const BPath copy = copiesFolder_ / std::to_string(copies_.size());
      std::filesystem::create_directories(copy);
      for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dataFolder_))
        if (entry.path().filename() != claimName_)
          std::filesystem::copy(entry.path(), copy / entry.path().filename(),
                                std::filesystem::copy_options::recursive);
      copies_.push_back(copy);
    }
    if (message == saveLine_) copyDue_ = true;
  }
  std::vector<BPath> copies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return copies_;
  }
 private:
  const BPath dataFolder_, claimName_, copiesFolder_;
  const QString saveLine_;
  bool copyDue_ = false;
  std::vector<BPath> copies_;
};
