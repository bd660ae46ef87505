#pragma once
// A user of the benchmark's own, so that it neither reads nor changes the
// settings of whoever runs it.

#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

// Makes `home` the user's home folder and its ".config" the folder of the
// user's settings; `home` must outlive the benchmark's use of them.
inline void useOwnHome(const QTemporaryDir& home) {
  setenv("HOME", home.path().toUtf8().constData(), 1);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/.config");
}
