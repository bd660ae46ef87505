#pragma once
// Test helper: a group that notes the thread of every change of its
// children, to stand in for the main camera group, which the application's
// thread draws.
//
//   osg::ref_ptr<ThreadRecordingGroup> camera = new ThreadRecordingGroup;
//   host.cameraGroup = camera;
//   ...                                    // layers made and dropped on workers
//   EXPECT_TRUE(camera->changedOnlyFrom(std::this_thread::get_id()));

#include <osg/Group>

#include <mutex>
#include <thread>
#include <vector>

class ThreadRecordingGroup : public osg::Group {
 public:
  bool addChild(osg::Node* child) override {
    note();
    return osg::Group::addChild(child);
  }
  bool insertChild(unsigned int index, osg::Node* child) override {
    note();
    return osg::Group::insertChild(index, child);
  }
  bool removeChildren(unsigned int position, unsigned int count) override {
    note();
    return osg::Group::removeChildren(position, count);
  }
  bool replaceChild(osg::Node* before, osg::Node* after) override {
    note();
    return osg::Group::replaceChild(before, after);
  }
  bool setChild(unsigned int index, osg::Node* child) override {
    note();
    return osg::Group::setChild(index, child);
  }

  // The number of changes so far.
  size_t changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
  }
  // Whether every change so far was made on `thread`.
  bool changedOnlyFrom(std::thread::id thread) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::thread::id& changer : threads_)
      if (changer != thread) return false;
    return true;
  }

 private:
  void note() {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
  }
  mutable std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};
