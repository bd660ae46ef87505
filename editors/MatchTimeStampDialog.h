#pragma once
// The dialog in which the user finds the clock offset between the camera and
// the GPS receiver: the photos' and the GPS fixes' time stamps side by side,
// each with the gap to the previous one; choosing one of each (or typing the
// offset) sets the offset, the threshold says how far apart a photo and a fix
// may be after the offset, and "Test" reports how many photos would match.
// The dialog changes no photo and no GPS data.
//
// The clock offset is GPS time minus photo time: what is added to a photo's
// time to bring it onto the GPS clock.
//
//   MatchTimeStampDialog dialog(nullptr);
//   dialog.setImageTimeStamps(paths, photoTimes);
//   dialog.setGpsTimeStamps(gpsTimes);
//   if (dialog.exec() == QDialog::Accepted) use(dialog.clockOffset, dialog.getMatchThreshold());
//
// Its report box goes through the prompt service; the program asks for it by
// name ("MatchTimeStampDialog", MatchTimeStampRequest.h). GUI thread only.

#include "core/BPath.h"

#include "ui_MatchTimeStampDialog.h"

#include <QDialog>
#include <QMetaType>
#include <QString>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

Q_DECLARE_METATYPE(std::vector<BPath>)
Q_DECLARE_METATYPE(std::vector<boost::posix_time::ptime>)

class MatchTimeStampDialog : public QDialog, public Ui_MatchTimeStampDialog {
  Q_OBJECT

 public:
  explicit MatchTimeStampDialog(QWidget* parent);
  ~MatchTimeStampDialog() override;

  // The threshold field in seconds (0 when it is no number).
  double getMatchThreshold() const;

  std::vector<BPath> imageFilenames;
  std::vector<boost::posix_time::ptime> imageTimes;
  std::vector<boost::posix_time::ptime> gpsTimes;
  boost::posix_time::time_duration clockOffset{0, 0, 0};

 public slots:
  // One row per photo: "<path>: <time>", from the second on ", [<gap>]".
  // The two lists have equal length.
  void setImageTimeStamps(std::vector<BPath> paths, std::vector<boost::posix_time::ptime> times);
  // One row per fix: "<time>", from the second on ", [<gap>]".
  void setGpsTimeStamps(std::vector<boost::posix_time::ptime> times);
  // The offset of the current rows of both lists (nothing without both).
  void updateDiffCalc();
  // Matches every photo within the threshold and reports count and offsets.
  void test();
  // The offset typed into the field (parseClockOffset).
  void updateClockDiffFromLineEdit();
  void accept() override;
};

// A typed clock offset: "[[hours:]minutes:]seconds", seconds with a fraction
// (cut to whole microseconds); each field read from its start, no number
// counting 0; fields before the last three ignored. Negative when the first
// field begins with '-' or any of the three numbers is negative. So
// "-00:00:12.500000" reads back as -12.5 s, "abc" as 0.
boost::posix_time::time_duration parseClockOffset(const QString& text);

// Registers the slot argument types of the dialog (once).
void registerMatchTimeStampMetaTypes();
