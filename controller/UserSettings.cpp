/*
 * Opens the program's settings store under fixed names and converts colours to and from their text
 * form. For example, colorText of (1, 2, 3, 4) gives "1 2 3 4", which parses back to the same
 * colour.
 */
#include "controller/UserSettings.h"

#include <QSettings>
#include <QStringList>

std::unique_ptr<QSettings> openUserSettings() {
  return std::make_unique<QSettings>(QString::fromLatin1(kSettingsOrganisation),
                                     QString::fromLatin1(kSettingsApplication));
}

osg::Vec4ub parseColorText(const QString& text) {
  // Starts opaque black, so missing fields keep these values.
  osg::Vec4ub color(0, 0, 0, 255);
  const QStringList fields = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
  for (int i = 0; i < 4 && i < fields.size(); ++i) {
    // QString::toInt reads in the C locale and gives 0 for anything else.
    color[i] = static_cast<unsigned char>(fields[i].toInt() & 0xFF);
  }
  return color;
}

QString colorText(const osg::Vec4ub& color) {
  return QStringLiteral("%1 %2 %3 %4").arg(int(color.r())).arg(int(color.g())).arg(int(color.b())).arg(int(color.a()));
}
