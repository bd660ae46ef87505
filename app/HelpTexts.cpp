// The Help menu's "Basic Controls" and "Tutorial" boxes.
#include "app/HelpTexts.h"

#include "app/MainWindow.h"

#include <QMessageBox>

// These definitions get external linkage from the header's extern declarations. aboutText uses the
// site address and tutorialText uses the tutorial one.
const char* const kTutorialAddress = "https://www.pelimbra.org/tutorials";
const char* const kWebSiteAddress = "https://www.pelimbra.org";

namespace {

// A paragraph: the heading followed by the items as an unordered list.
QString toolSection(const char* heading, std::initializer_list<const char*> items) {
  // The heading is inserted as it stands, so it may carry markup. The list opens inside the
  // paragraph, and the paragraph closes only after the list ends.
  QString text = QStringLiteral("<p>") + QString::fromUtf8(heading) + QStringLiteral("<ul>");
  // Each item is escaped with toHtmlEscaped, so an item such as "A < B" shows the sign instead of
  // opening a tag.
  for (const char* item : items) text += QStringLiteral("<li>") + QString::fromUtf8(item).toHtmlEscaped() + "</li>";
  return text + QStringLiteral("</ul></p>");
}

}  // namespace

// The logo and title come first, then one section per tool in the order movement, selection,
// measure, each a heading with its list of items.
QString basicControlsText() {
  QString text = QStringLiteral("<p><center><img src=\":/images/Pelimbra_256.png\"></center></p>");
  text += QStringLiteral("<p>Basic Controls:</p>");
  text += toolSection("Movement Tool: For changing your view on the scene",
                      {"Rotate = Left-Button", "Pan = Middle-Button (or Control-Left-Button)",
                       "Zoom = Mouse-Wheel (or Right-Button)", "Recenter = Double-click",
                       "Hold Spacebar to get Movement controls while in any tool"});
  text += toolSection("Selection Tool: For selecting points in the current layer",
                      {"First select the layer you want to select on from the Layers Panel",
                       "Click a series of lines around the region to select",
                       "Double-click to complete the selection",
                       "Spacebar (or Escape) to cancel the current selection",
                       "A Double-click on it's own to select a single point", "Default = Add to selection",
                       "Holding Shift = Deselect points within the region",
                       "Holding Control = Deselect points outside the region. Using this with differing view "
                       "angles can help narrow down a 3D selection quickly."});
  text += toolSection("Measure Tool: For measuring distances in 3D",
                      {"Click and drag between 2 points (from any visible layer)", "The 3D distance is shown",
                       "A breakdown of measurement compenents are shown in the sidebar.",
                       "Hold Spacebar to get Movement controls, or cancel the current measure"});
  return text;
}

QString tutorialText() {
  const QString address = QString::fromUtf8(kTutorialAddress);
  // arg() fills both %1 places, so the link opens the same address that it shows.
  return QStringLiteral("<p>You can find video tutorials at <a href=\"%1\">%1</a></p>").arg(address);
}

// Each help slot shows its text in a modal box parented on this window.
void MainWindow::basic_help() { QMessageBox::about(this, QStringLiteral("Basic Controls"), basicControlsText()); }

void MainWindow::tutorial() { QMessageBox::about(this, tr("About Pelimbra"), tutorialText()); }
