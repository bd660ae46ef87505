#pragma once
// The 3D view draws a frame only when something asked for one. Code that
// changes what the view shows outside the view's own input handling (a
// layer's geometry, colours, visibility or labels, a display setting, a
// result a background step hands to the GUI thread) asks here; the view's
// timer takes the request at its next tick and draws one frame.
//
// Any thread (an atomic flag); asking twice before a tick gives one frame.

// Asks the view for a frame.
void requestViewFrame();

// Whether a frame was asked for since the last call; clears the request.
// The view's timer calls it.
bool takeViewFrameRequest();
