#pragma once
// Photo footprints of the live view and the footprint layers that hold them.
//
// A footprint is the ground rectangle one photo covers, in the live frame
// (easting, northing in metres), with its confirmation state. A layer
// (FootprintDoc) is backed by a ".footprint" text file:
//   Footprint Version 1
//   <state>
//   <x>,<y> <x>,<y> ...        (16 significant digits; empty without points)
//   ... two lines per footprint
// A file without the version line is version 0: one points line per
// footprint, each confirmed (state 1). Lines end in LF.

#include "core/BPath.h"

#include <QPolygonF>
#include <QString>

#include <vector>

struct Footprint {
  enum State : int {
    Unconfirmed = 0,   // the program fired the camera
    Confirmed = 1,     // ... and the receiver reported the shot back
    ReceiverOnly = 2,  // the receiver reported a shot nobody waited for
  };
  QPolygonF polygon;
  int state = Unconfirmed;
};

class FootprintDoc {
 public:
  FootprintDoc() = default;
  explicit FootprintDoc(BPath file) : path(std::move(file)) {}

  // Takes the path as its own and reads the file (INFO "Opening FootprintDoc:
  // <path>"); unreadable numbers read as 0, pieces without a comma give no
  // point. False when the file cannot be opened.
  bool open(const BPath& file);
  // Writes the file at `path` (INFO "Saving FootprintDoc: <path>"), replacing
  // it only once complete, and clears `modified`. False when it cannot be
  // written, after ERROR "Can not write <path>: <reason>"; `modified` then
  // stays set.
  bool save();
  // Turns an unconfirmed last footprint into a confirmed one; false when
  // there is none or it has another state. Leaves `modified` alone.
  bool confirmLast();
  // The file name, with "*" while modified.
  QString displayName() const;

  BPath path;
  std::vector<Footprint> footprints;
  bool modified = false;
  bool visible = true;
};

// The points of one line of a footprint file.
QPolygonF parseFootprintPoints(const std::string& line);
