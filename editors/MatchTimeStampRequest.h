#pragma once
// The time-stamp matching dialog asked through the prompt service: it shows
// the photos' and the GPS fixes' time stamps; when accepted, `clockOffset`
// (GPS time minus photo time) and `matchThresholdS` hold the user's choice.

#include "core/BPath.h"
#include "core/PromptService.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class MatchTimeStampRequest final : public DialogRequest {
 public:
  QString dialogName() const override { return QStringLiteral("MatchTimeStampDialog"); }
  QString title() const override { return QStringLiteral("Match time stamp dialog"); }

  // The photos (one path per time) and the GPS times, in list order.
  std::vector<BPath> imageFilenames;
  std::vector<boost::posix_time::ptime> imageTimes;
  std::vector<boost::posix_time::ptime> gpsTimes;

  // The answers.
  boost::posix_time::time_duration clockOffset{0, 0, 0};
  double matchThresholdS = 1;
};
