#pragma once
// A text drawn in the 3D view at a point of its parent group's coordinates,
// in DejaVu Serif Bold, facing the screen at a constant size on screen.
//
// The text lives in a geode of its own under the parent group; a copy makes
// a new text (same text and position) under the first parent of the copied
// label's geode; destruction removes the geode from every parent. GUI
// thread only.

#include <osg/Vec3>
#include <osg/ref_ptr>

#include <string>

namespace osg {
class Geode;
class Group;
}  // namespace osg
namespace osgText {
class Text;
}

class TextLabel {
 public:
  // Adds the label's geode to `parent` (none for null).
  explicit TextLabel(osg::Group* parent);
  TextLabel(const TextLabel& other);
  TextLabel& operator=(const TextLabel&) = delete;
  ~TextLabel();

  void setText(const std::string& text);
  std::string getText() const;
  // The text's position in the parent's coordinates.
  void setPosition(const osg::Vec3& position);
  osg::Vec3 getPosition() const;

  osg::Geode* getGeode() const { return geode.get(); }

 private:
  osg::ref_ptr<osg::Geode> geode;
  osg::ref_ptr<osgText::Text> text;
};
