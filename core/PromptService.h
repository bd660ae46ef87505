#pragma once
// Every question the program asks the user goes through one prompt service:
// message and question boxes, save-file dialogs, single-number inputs,
// parameter forms, the choice of a coordinate system and the options dialogs of higher libraries. Code below the user interface asks through promptService()
// and never opens a widget itself, so every command runs headless and every
// answer (cancel included) can be scripted in a test.
//
// The application registers the widget implementation (core/widgets/
// WidgetPromptService.h, whose dialogs are parented to the main window);
// tests register core/testing/ScriptedPromptService.h. While none is
// registered every question is answered as cancelled, after a WARN line.
//
// GUI thread only: a prompt runs a modal dialog.

#include "core/NumberLimit.h"
#include "core/SaveOptions.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// The buttons of a question box; a set of them is PromptButtons.
enum class PromptButton : unsigned {
  NoButton = 0,  // the box was closed without a button (or none is registered)
  Ok = 1u << 0,
  Cancel = 1u << 1,
  Yes = 1u << 2,
  No = 1u << 3,
  Save = 1u << 4,
  Discard = 1u << 5,
};
using PromptButtons = unsigned;
constexpr PromptButtons operator|(PromptButton a, PromptButton b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr PromptButtons operator|(PromptButtons a, PromptButton b) { return a | static_cast<unsigned>(b); }
constexpr bool hasButton(PromptButtons buttons, PromptButton b) { return (buttons & static_cast<unsigned>(b)) != 0; }

// A message or question box.
struct PromptQuestion {
  enum class Icon { NoIcon, Information, Question, Warning, Critical };
  Icon icon = Icon::Question;
  QString title;
  QString text;
  PromptButtons buttons = static_cast<PromptButtons>(PromptButton::Ok);
  PromptButton defaultButton = PromptButton::NoButton;  // NoButton: the toolkit's choice
};

// A save-file dialog: the filters are shown in list order ("PLY file (*.ply)").
struct SaveFileRequest {
  QString caption;
  QString startPath;       // folder or file at which the dialog opens
  QStringList filters;
  QString selectedFilter;  // preselected; empty: the first filter
};

struct SaveFileAnswer {
  QString path;            // as the user left it (extension not added)
  QString selectedFilter;  // the filter the user left selected
};

// A single-number input.
struct NumberRequest {
  QString title;
  QString label;
  double value = 0;
  double minimum = -2147483647;
  double maximum = 2147483647;
  int decimals = 1;
};

// One check box (or other control) of a dialog as the caller presets it.
struct PromptCheckBox {
  bool enabled = false;
  bool checked = false;
};

// The export-options dialog of geometry files (SaveOptionsDialog), parented to
// the main window, with the caller's presets. A control that no preset
// touches keeps the dialog's start: disabled and unchecked boxes, the
// separator Comma, every axis in Meters, the local origin (0, 0, 0) and the
// tile size 1000.
struct SaveOptionsRequest {
  PromptCheckBox color;           // the three vertex-data boxes
  PromptCheckBox normals;
  PromptCheckBox texCoords;
  PromptCheckBox offsetToOrigin;  // "checkBox_offset_to_origin"
  bool offsetGroupEnabled = false;                      // the local-origin fields
  std::optional<Eigen::Vector3d> offset;                // shown in them; none: the start
  PromptCheckBox writeOffsetComment;
  PromptCheckBox binary;
  PromptCheckBox header;
  bool separatorEnabled = false;
  char separator = ',';           // ',', ' ' or '\t'; any other shows Comma
  PromptCheckBox tileOutput;
};

// A colour chooser starting at `initial`; the answer's channels are 0..255.
struct PromptColor {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 255;
  bool operator==(const PromptColor& other) const {
    return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
  }
};
struct ColorRequest {
  PromptColor initial;
};

// A folder chooser that shows folders only.
struct FolderRequest {
  QString caption;
  QString startFolder;  // the folder at which the dialog opens
};

// A one-line text input with normal echo, starting with `text`.
struct TextRequest {
  QString title;
  QString label;
  QString text;  // the initial text
};

// A choice from a list (the port of a receiver, for example): the items in
// order, `current` preselected, no text of the user's own.
struct ItemRequest {
  QString title;
  QString label;
  QStringList items;
  int current = 0;
};

// The coordinate-system chooser (ChooseCrsDialog) with its window title.
struct ChooseCrsRequest {
  QString title;  // "From CRS", "To CRS"
};

// A parameter form: labelled rows added at run time, in display order. Number
// rows are bound to the caller's variables, which are written only when the
// form is accepted (askForm); text and choice rows are read back by name
// with the getters. A name entered twice for one kind refers to the later row.
// A number row refuses text that is no number and values below its limit
// (the form stays open); askForm writes nothing when a row holds such a value.
class PromptForm {
 public:
  enum class RowKind { Label, Double, Int, Text, ComboBox };
  struct Row {
    RowKind kind = RowKind::Label;
    QString name;             // the row label; the text of a Label row
    double doubleValue = 0;   // Double rows: the value shown and edited
    double* doubleTarget = nullptr;
    int intValue = 0;         // Int rows
    int* intTarget = nullptr;
    QString text;             // Text rows
    QStringList items;        // ComboBox rows
    int currentIndex = -1;
    NumberLimit limit;        // Double and Int rows
  };

  // `onMainWindow`: the form is parented to the main window (else it has no
  // parent); an empty title leaves the window title unset.
  explicit PromptForm(QString title = QString(), bool onMainWindow = false);

  const QString& title() const { return title_; }
  bool onMainWindow() const { return onMainWindow_; }
  // What an untitled form asks for ("GPS accuracy"), for its messages only:
  // its window stays untitled.
  void setSubject(const QString& subject) { subject_ = subject; }
  // The title of the form's messages (the refusal of a row, a form nobody
  // answers): its title, else its subject, else its first row's name; never
  // empty while the form has a named row.
  QString messageTitle() const;

  void addLabel(const QString& text);
  // The row shows *value; the bound variable must outlive askForm.
  void addDouble(const QString& name, double* value, NumberLimit limit = {});
  void addInt(const QString& name, int* value, NumberLimit limit = {});
  void addText(const QString& name, const QString& text);
  void addComboBox(const QString& name, const QStringList& items, int currentIndex);
  void addComboBox(const QString& name, const std::vector<std::string>& items, int currentIndex);

  // The answers: an empty text or -1 when no row of that kind has the name.
  QString getText(const QString& name) const;
  int getComboBoxIndex(const QString& name) const;
  QString getComboBoxText(const QString& name) const;

  // For implementations: the rows in display order, edited in place.
  std::vector<Row>& rows() { return rows_; }
  const std::vector<Row>& rows() const { return rows_; }
  // The later row of that kind and name, or null.
  Row* findRow(RowKind kind, const QString& name);
  const Row* findRow(RowKind kind, const QString& name) const;

  // The first number row whose value is not finite or lies outside its
  // limit, or null.
  const Row* refusedRow() const;

  // Writes the edited numbers into the bound variables (done by askForm when
  // the form was accepted).
  void writeBack();

 private:
  Row& addRow(RowKind kind, const QString& name);

  QString title_;
  QString subject_;
  bool onMainWindow_ = false;
  std::vector<Row> rows_;
};

// An options dialog of a higher library (the camera-pose export options,
// for example), asked for a plain options value: the asking code derives a
// request that holds the value, preset as the dialog starts; the
// implementation that knows the dialog by its name shows it on that value.
class DialogRequest {
 public:
  virtual ~DialogRequest() = default;
  // The dialog's class name ("ExportCameraPosesDialog").
  virtual QString dialogName() const = 0;
  // Its window title.
  virtual QString title() const = 0;
};

class PromptService {
 public:
  virtual ~PromptService() = default;

  // The button pressed; PromptButton::NoButton when the box was closed
  // otherwise.
  virtual PromptButton askQuestion(const PromptQuestion& question) = 0;
  // The chosen file and filter; nothing when the user cancelled.
  virtual std::optional<SaveFileAnswer> askSaveFileName(const SaveFileRequest& request) = 0;
  // The entered number (within the range); nothing when cancelled.
  virtual std::optional<double> askNumber(const NumberRequest& request) = 0;
  // Shows the dialog the request names, preset from the request; true when
  // it was accepted, the request then holding the answers; false when
  // cancelled (the request's values are then not to be used).
  virtual bool askDialog(DialogRequest& request) = 0;
  // Runs the form; when it is accepted the bound variables receive the
  // edited numbers and the result is true; when cancelled, or answered with
  // a number its row refuses (an ERROR line), nothing is written and the
  // result is false.
  bool askForm(PromptForm& form);
  // The coordinate-system dialog ("Coordinates", "Convert to:"): the name of
  // the chosen frame as the frame factory reads it ("UTM (automatic zone)",
  // "NZTM", "UTM zone 1N" ... "UTM zone 60S"); nothing when cancelled.
  virtual std::optional<std::string> askCoordinateFrameName() = 0;
  // The options as the user left them (local origin in output units); nothing
  // when cancelled. Here: answered as cancelled after a WARN line, until the
  // options dialog exists.
  virtual std::optional<SaveOptions> askSaveOptions(const SaveOptionsRequest& request);
  // The chosen system as WKT; nothing when cancelled. Here: answered as
  // cancelled after a WARN line, until the chooser exists.
  virtual std::optional<std::string> askCoordinateSystem(const ChooseCrsRequest& request);
  // Open-file dialog
  // An open-file dialog: the filters are shown in list order ("Scene file
  // (*.MivuScene)"); the answer is the chosen file (nothing when the user
  // cancelled). Here: answered as cancelled after a WARN line.
  struct OpenFileRequest {
    QString caption;
    QString startPath;  // folder or file at which the dialog opens
    QStringList filters;
  };
  virtual std::optional<QString> askOpenFileName(const OpenFileRequest& request);
  // The same dialog choosing several files: the chosen files in the order
  // the dialog gives them; none when the user cancelled. Here: answered as
  // cancelled after a WARN line.
  virtual QStringList askOpenFileNames(const OpenFileRequest& request);
  // The chosen item; nothing when cancelled. Here: answered as cancelled
  // after a WARN line.
  virtual std::optional<QString> askItem(const ItemRequest& request);
  // The chosen colour; nothing when cancelled. Here: answered as cancelled
  // after a WARN line.
  virtual std::optional<PromptColor> askColor(const ColorRequest& request);
  // The chosen folder as the dialog gives it; nothing when cancelled. Here:
  // answered as cancelled after a WARN line.
  virtual std::optional<QString> askExistingFolder(const FolderRequest& request);
  // The entered text (possibly empty); nothing when cancelled. Here:
  // answered as cancelled after a WARN line.
  virtual std::optional<QString> askText(const TextRequest& request);

 protected:
  // Shows the form and edits its rows; true when the user accepted.
  virtual bool showForm(PromptForm& form) = 0;
};

// Registers the service (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setPromptService(PromptService* service);

// The registered service, or one that answers every question as cancelled.
PromptService& promptService();

// Warning boxes of the processing steps
// The warning box `title` with `text` and the one button Ok.
void showWarningBox(const QString& title, const QString& text);
// A command's report of a file it could not write: the warning box `title`
// with "Can't write <file>: <reason>." and, when given, `consequence` on a
// line of its own (the reason is left out when empty).
void showWriteFailedBox(const QString& title, const QString& file, const std::string& reason,
                        const QString& consequence = QString());
