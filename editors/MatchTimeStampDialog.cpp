/*
 * Implements the dialog that finds the clock offset between photos and GPS fixes, and the parser
 * for a typed offset. The two setters keep the time vectors and fill the two list widgets from
 * them. Picking a row in each list makes updateDiffCalc set clockOffset and its text field.
 * Finishing an edit of that field reparses it through parseClockOffset. test reads the shared
 * clockOffset, imageTimes and gpsTimes and only reports on them; it changes none of them.
 */
#include "editors/MatchTimeStampDialog.h"
#include "editors/TimeTexts.h"

#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/Median.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/widgets/ChildConnections.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The difference in seconds, or nothing when either time is no date-time.
std::optional<double> secondsBetween(const boost::posix_time::ptime& later, const boost::posix_time::ptime& earlier) {
  // Special values such as not-a-date-time have no usable difference, so such a pair gives no
  // distance and test skips it.
  if (later.is_special() || earlier.is_special()) return std::nullopt;
  const boost::posix_time::time_duration difference = later - earlier;
  // The difference itself is checked as well, in case the subtraction yields a special duration.
  if (difference.is_special()) return std::nullopt;
  // Microseconds become seconds as a double, so a difference of 1500000 µs gives 1.5.
  return static_cast<double>(difference.total_microseconds()) / 1e6;
}

}  // namespace

// Both vector types are passed as slot arguments, and queued connections can only carry them once
// they are registered under these names.
void registerMatchTimeStampMetaTypes() {
  qRegisterMetaType<std::vector<BPath>>("std::vector<BPath>");
  qRegisterMetaType<std::vector<boost::posix_time::ptime>>("std::vector<boost::posix_time::ptime>");
}

boost::posix_time::time_duration parseClockOffset(const QString& text) {
  const QStringList fields = text.split(':');  // empty fields kept
  auto field = [&fields](int fromEnd) -> std::string {
    const int index = static_cast<int>(fields.size()) - 1 - fromEnd;
    return index >= 0 ? fields[index].toStdString() : std::string();
  };
  // Fields are counted from the end, so "1:30" reads as 1 minute 30 seconds (90 s) and "45" as 45
  // s. A field that is not there reads as an empty string, which counts as 0.
  const double seconds = leadingDouble(field(0));
  const long long minutes = leadingInteger(field(1));
  const long long hours = leadingInteger(field(2));
  // The '-' test on the first field catches "-00:00:12.5", where every number parses as zero or
  // positive. The sign applies to the whole offset, so "-1:30" gives −90 s, not −60 + 30.
  const bool negative =
      fields.front().trimmed().startsWith('-') || seconds < 0 || minutes < 0 || hours < 0;

  // Beyond about 30000 years the microsecond count would overflow: such a
  // text is held at that size rather than wrapped around.
  constexpr double kLargestSeconds = 1e12;
  // Seconds that are not finite count as 0. The magnitudes are added up here and the sign is
  // applied at the end.
  double absSeconds = std::isfinite(seconds) ? std::abs(seconds) : 0.0;
  // Minutes and hours are combined in double, so huge counts cannot overflow an integer product
  // before the clamp below.
  const double wholeMinutes = std::abs(static_cast<double>(minutes)) + 60.0 * std::abs(static_cast<double>(hours));
  double whole = std::floor(absSeconds);
  // The fraction cut to whole microseconds (the tiny term keeps 0.999 from
  // becoming 998999 microseconds through its binary form).
  long long micro = static_cast<long long>(std::floor((absSeconds - whole) * 1e6 + 1e-6));
  // A fraction within about a trillionth of a second of 1 reaches 1000000 here and is carried into
  // the whole seconds.
  if (micro >= 1000000) {
    micro -= 1000000;
    whole += 1;
  }
  // Example "1:02:03.25": whole 3, micro 250000, wholeMinutes 62, total 3 + 3720 = 3723 s, so the
  // offset is 01:02:03.250000.
  double total = whole + 60.0 * wholeMinutes;
  // A clamped offset drops its fraction, so it is exactly the largest size.
  if (total > kLargestSeconds) {
    total = kLargestSeconds;
    micro = 0;
  }
  boost::posix_time::time_duration offset =
      boost::posix_time::seconds(static_cast<long>(total)) + boost::posix_time::microseconds(micro);
  if (negative) offset = -offset;
  return offset;
}

// The threshold starts at 1 s. A row change in either list recomputes the offset from the current
// pair of rows. The text field is parsed only when its editing finishes, not on each keystroke.
MatchTimeStampDialog::MatchTimeStampDialog(QWidget* parent) : QDialog(parent) {
  registerMatchTimeStampMetaTypes();
  setupUi(this);
  lineEditMatchThreshold->setValue(1);
  connect(listWidgetCameras, &QListWidget::currentRowChanged, this, &MatchTimeStampDialog::updateDiffCalc);
  connect(listWidgetGps, &QListWidget::currentRowChanged, this, &MatchTimeStampDialog::updateDiffCalc);
  connect(pushButtonTest, &QPushButton::clicked, this, &MatchTimeStampDialog::test);
  connect(lineEditClockDiff, &QLineEdit::editingFinished, this, &MatchTimeStampDialog::updateClockDiffFromLineEdit);
}

MatchTimeStampDialog::~MatchTimeStampDialog() { disconnectFromChildren(*this); }

double MatchTimeStampDialog::getMatchThreshold() const { return lineEditMatchThreshold->getValue(); }

// Rows pair paths and times by index. With unequal lengths only the first min(paths, times) rows
// are listed, though both vectors are kept whole. The gap of row i is time i minus time i−1, so a
// time out of order shows a negative gap.
void MatchTimeStampDialog::setImageTimeStamps(std::vector<BPath> paths, std::vector<boost::posix_time::ptime> times) {
  imageFilenames = std::move(paths);
  imageTimes = std::move(times);
  listWidgetCameras->clear();
  const size_t count = std::min(imageFilenames.size(), imageTimes.size());
  for (size_t i = 0; i < count; ++i) {
    QString row = pathToQString(imageFilenames[i]) + ": " + dateTimeText(imageTimes[i]);
    if (i > 0) row += ", [" + durationText(imageTimes[i] - imageTimes[i - 1]) + "]";
    listWidgetCameras->addItem(row);
  }
}

// Same layout without a path. The rows of any earlier call are cleared first.
void MatchTimeStampDialog::setGpsTimeStamps(std::vector<boost::posix_time::ptime> times) {
  gpsTimes = std::move(times);
  listWidgetGps->clear();
  for (size_t i = 0; i < gpsTimes.size(); ++i) {
    QString row = dateTimeText(gpsTimes[i]);
    if (i > 0) row += ", [" + durationText(gpsTimes[i] - gpsTimes[i - 1]) + "]";
    listWidgetGps->addItem(row);
  }
}

void MatchTimeStampDialog::updateDiffCalc() {
  const int photo = listWidgetCameras->currentRow();
  const int gps = listWidgetGps->currentRow();
  // currentRow is -1 while a list has no current row, so the offset stays as it is until one row
  // of each list is chosen.
  if (photo < 0 || gps < 0) return;
  // The vectors are public and may be replaced after the lists were filled; a row past their end
  // leaves the offset unchanged.
  if (photo >= static_cast<int>(imageTimes.size()) || gps >= static_cast<int>(gpsTimes.size())) return;
  // GPS minus photo: photo 10:00:00 and fix 10:00:07 give 00:00:07.
  clockOffset = gpsTimes[static_cast<size_t>(gps)] - imageTimes[static_cast<size_t>(photo)];
  const QString text = durationText(clockOffset);
  LOG_INFO("Clock diff = " << text.toStdString());
  // setText does not emit editingFinished, so the offset just set is not reparsed from its own
  // text.
  lineEditClockDiff->setText(text);
}

void MatchTimeStampDialog::updateClockDiffFromLineEdit() {
  clockOffset = parseClockOffset(lineEditClockDiff->text());
  LOG_INFO("New clock diff: " << durationText(clockOffset).toStdString());
}

// Each photo time is shifted by clockOffset and paired with the nearest fix whose signed distance
// lies within the threshold. Photos without such a fix add no offset and count as unmatched.
void MatchTimeStampDialog::test() {
  const double threshold = getMatchThreshold();
  std::vector<double> offsets;
  for (const boost::posix_time::ptime& photoTime : imageTimes) {
    const boost::posix_time::ptime shifted = photoTime + clockOffset;
    std::optional<double> best;
    for (const boost::posix_time::ptime& gpsTime : gpsTimes) {
      const std::optional<double> d = secondsBetween(gpsTime, shifted);
      // The negated comparison also rejects a NaN distance or threshold, while a distance exactly
      // at the threshold is kept. Example: photo 10:00:00, offset 7 s, fixes 10:00:06.2 and
      // 10:00:07.4 give −0.8 and 0.4; with a threshold of 1 the second wins.
      if (!d || !(std::abs(*d) <= threshold)) continue;
      if (!best || std::abs(*d) < std::abs(*best)) best = d;  // of equal ones the first
    }
    // The signed distance is kept, so the median, smallest and largest show on which side of the
    // photos the fixes fall.
    if (best) offsets.push_back(*best);
  }
  // With no match the smallest and largest are reported as 0.
  const double smallest = offsets.empty() ? 0.0 : *std::min_element(offsets.begin(), offsets.end());
  const double largest = offsets.empty() ? 0.0 : *std::max_element(offsets.begin(), offsets.end());
  auto g = [](double value) { return QString::number(value, 'g', 6); };
  PromptQuestion report;
  report.icon = PromptQuestion::Icon::Information;
  report.title = "Photo matching info";
  report.text = QString("Matched %1 of %2 photos (%3 gps items).\nMedian offset %4.\nSmallest offset %5.\nLargest offset %6")
                    .arg(offsets.size())
                    .arg(imageTimes.size())
                    .arg(gpsTimes.size())
                    .arg(g(median(offsets)), g(smallest), g(largest));
  report.buttons = static_cast<PromptButtons>(PromptButton::Ok);
  promptService().askQuestion(report);
}

void MatchTimeStampDialog::accept() { QDialog::accept(); }
