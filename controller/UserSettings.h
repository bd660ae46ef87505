#pragma once
// The user-settings store of the program (QSettings under the organisation
// "Mivu" and the application "Pelimbra-3") and the text form of the colours
// kept in it.

#include <QString>

#include <osg/Vec4ub>

#include <memory>

class QSettings;

inline constexpr const char* kSettingsOrganisation = "Mivu";
inline constexpr const char* kSettingsApplication = "Pelimbra-3";

// The user's store, by the names above (whatever the application object's
// names are).
std::unique_ptr<QSettings> openUserSettings();

// Colour text: fields separated by single blanks (two blanks in a row give
// an empty field); the first four fields, as far as present, are red, green,
// blue and alpha as decimal integers, each keeping its low byte; an empty
// or unreadable field is 0, a missing alpha 255, missing colours 0.
// "10 20" -> (10, 20, 0, 255); "1  2 3 4" -> (1, 0, 2, 3); "300" -> (44, 0, 0, 255).
osg::Vec4ub parseColorText(const QString& text);
// "r g b a" in decimal, single blanks ("128 128 128 255").
QString colorText(const osg::Vec4ub& color);
