/*
 * Builds a label that keeps a constant on-screen size and faces the screen. Each label owns a
 * geode holding one osgText::Text, hangs that geode under a parent group when constructed and
 * detaches it from every parent when destroyed. Setters change the Text and then request a view
 * frame so the change is drawn; getters read the values back from the Text. The font is loaded
 * once and shared by all labels.
 */
#include "layers/TextLabel.h"

#include "layers/ViewFrameRequest.h"

#include <osg/Geode>
#include <osg/Group>
#include <osgText/Font>
#include <osgText/Text>

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";

// Read once through the FreeType plugin; null (osgText's built-in font)
// when the font or the plugin is missing.
osgText::Font* labelFont() {
  // A function-local static is initialised only on the first call, and the ref_ptr keeps the font
  // alive from then on, so every label reuses the same font object.
  static osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile(kFontFile);
  return font.get();
}

}  // namespace

TextLabel::TextLabel(osg::Group* parent) : geode(new osg::Geode), text(new osgText::Text) {
  if (osgText::Font* font = labelFont()) text->setFont(font);
  text->setCharacterSize(18.0f);
  // With screen-coordinate sizing, 18 is a height on screen, so the label stays the same size
  // however far it is from the camera.
  text->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
  text->setAxisAlignment(osgText::Text::SCREEN);
  text->setAlignment(osgText::Text::LEFT_BOTTOM);
  text->setColor(osg::Vec4(1.0f, 1.0f, 0.0f, 1.0f));
  text->setBackdropType(osgText::Text::OUTLINE);
  text->setBackdropColor(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  // Marked dynamic because setText and setPosition change the Text after it is already in the
  // scene graph.
  text->setDataVariance(osg::Object::DYNAMIC);
  geode->addDrawable(text.get());
  if (parent) parent->addChild(geode.get());
  requestViewFrame();
}

TextLabel::TextLabel(const TextLabel& other)
    : TextLabel(other.geode->getNumParents() > 0 ? other.geode->getParent(0) : nullptr) {
  setText(other.getText());
  setPosition(other.getPosition());
}

TextLabel::~TextLabel() {
  while (geode->getNumParents() > 0) geode->getParent(0)->removeChild(geode.get());
  requestViewFrame();
}

void TextLabel::setText(const std::string& value) {
  // Stored as UTF-8; getText encodes it back to UTF-8, so a string set here reads back unchanged.
  text->setText(value, osgText::String::ENCODING_UTF8);
  requestViewFrame();
}

std::string TextLabel::getText() const { return text->getText().createUTF8EncodedString(); }

void TextLabel::setPosition(const osg::Vec3& position) {
  text->setPosition(position);
  requestViewFrame();
}

osg::Vec3 TextLabel::getPosition() const { return text->getPosition(); }
