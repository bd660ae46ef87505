#pragma once
// The rich texts of the Help menu's boxes: the basic mouse and keyboard
// controls of the 3D view's main tools, the pointer to the video tutorials
// and the About box. Each starts with what the box shows first.

#include <QString>

// The controls summary: the centred logo, "Basic Controls:", then the
// movement, selection and measure tool sections.
QString basicControlsText();
// One paragraph with the link to the video tutorials.
QString tutorialText();
// The About box: logo, name, version, web site, credits and libraries.
QString aboutText();

// The address of the video tutorial page and of the program's web site.
extern const char* const kTutorialAddress;
extern const char* const kWebSiteAddress;
