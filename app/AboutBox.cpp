// The Help menu's About box.
#include "app/HelpTexts.h"
#include "app/MainWindow.h"

#include <QMessageBox>

// Built from three parts so that only the middle one takes an argument. The site address fills
// both the link target and its visible text, because arg() replaces every %1 in that paragraph.
// The credits after it are static text.
QString aboutText() {
  const QString site = QString::fromUtf8(kWebSiteAddress);
  return QStringLiteral("<p><center><img src=\":images/Pelimbra_256.png\"></center></p>"
                        "<p><b>Pelimbra</b> - turning aerial photos into 3D maps.</p>"
                        "<p><b> (Version 3.11)</b></p>") +
         QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(site) +
         QStringLiteral("<p></p><p></p>"
                        "<p>Developed by the Pelimbra team, with thanks to everyone who flew, tested and "
                        "reported along the way.</p>"
                        "<p>This program makes use of libraries and software including Qt, COLAMD, Eigen, FLANN, "
                        "GeographicLib, ImageMagick, OpenCV, PMVS, qdelaunay, SSBA-2, yaml-cpp, LASlib and "
                        "GDal.</p>"
                        "<p>Please see the licenses folder in the installation for details</p>");
}

// The box is modal on this window and shows the returned HTML as rich text, as the other help
// boxes do.
void MainWindow::about() { QMessageBox::about(this, tr("About Pelimbra"), aboutText()); }
