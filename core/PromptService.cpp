/*
 * Implements the parameter form's row bookkeeping and the service logic that does not depend on
 * widgets. A form keeps its rows in display order, and each number row copies its bound variable
 * when it is added. An implementation's showForm edits those copies, then askForm checks every
 * number row against its limit, and only then does writeBack copy the values out. A cancelled or
 * refused form therefore leaves the caller's variables untouched. Prompts that have no dialog log
 * a WARN line and return the same empty answer a user's cancel gives. promptService() returns the
 * registered service or, while none is registered, a static instance that declines every question.
 */
#include "core/PromptService.h"

#include "core/Log.h"
#include "core/ServiceRegistration.h"

PromptForm::PromptForm(QString title, bool onMainWindow) : title_(std::move(title)), onMainWindow_(onMainWindow) {}

// Falls back from title to subject to the first non-empty row name: with no title or subject and
// rows Label "" then Double "Scale", the result is "Scale"; it is empty only when no row has a
// name.
QString PromptForm::messageTitle() const {
  if (!title_.isEmpty()) return title_;
  if (!subject_.isEmpty()) return subject_;
  for (const Row& row : rows_)
    if (!row.name.isEmpty()) return row.name;
  return QString();
}

// The returned reference points into rows_, and any later emplace_back may reallocate, so the add
// methods fill the row before adding another.
PromptForm::Row& PromptForm::addRow(RowKind kind, const QString& name) {
  rows_.emplace_back();
  rows_.back().kind = kind;
  rows_.back().name = name;
  return rows_.back();
}

void PromptForm::addLabel(const QString& text) { addRow(RowKind::Label, text); }

void PromptForm::addDouble(const QString& name, double* value, NumberLimit limit) {
  Row& row = addRow(RowKind::Double, name);
  row.doubleTarget = value;
  // With a null target the row shows 0 and writeBack skips it.
  if (value) row.doubleValue = *value;
  row.limit = limit;
}

void PromptForm::addInt(const QString& name, int* value, NumberLimit limit) {
  Row& row = addRow(RowKind::Int, name);
  row.intTarget = value;
  if (value) row.intValue = *value;
  row.limit = limit;
}

void PromptForm::addText(const QString& name, const QString& text) { addRow(RowKind::Text, name).text = text; }

void PromptForm::addComboBox(const QString& name, const QStringList& items, int currentIndex) {
  Row& row = addRow(RowKind::ComboBox, name);
  row.items = items;
  // A combo box shows no entry for an index outside its items.
  row.currentIndex = currentIndex >= 0 && currentIndex < items.size() ? currentIndex : -1;
}

// Converts the items and delegates, so the index check of the QStringList overload applies to
// both.
void PromptForm::addComboBox(const QString& name, const std::vector<std::string>& items, int currentIndex) {
  QStringList texts;
  for (const std::string& item : items) texts.push_back(QString::fromStdString(item));
  addComboBox(name, texts, currentIndex);
}

// The pointer stays valid only until the next add, since rows_ may reallocate.
PromptForm::Row* PromptForm::findRow(RowKind kind, const QString& name) {
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
    if (it->kind == kind && it->name == name) return &*it;
  return nullptr;
}

const PromptForm::Row* PromptForm::findRow(RowKind kind, const QString& name) const {
  // Reuses the non-const search and hands the row back as const only.
  return const_cast<PromptForm*>(this)->findRow(kind, name);
}

QString PromptForm::getText(const QString& name) const {
  const Row* row = findRow(RowKind::Text, name);
  return row ? row->text : QString();
}

int PromptForm::getComboBoxIndex(const QString& name) const {
  const Row* row = findRow(RowKind::ComboBox, name);
  return row ? row->currentIndex : -1;
}

QString PromptForm::getComboBoxText(const QString& name) const {
  const Row* row = findRow(RowKind::ComboBox, name);
  // The index is checked again because an implementation can set currentIndex through rows() to
  // any value.
  if (!row || row->currentIndex < 0 || row->currentIndex >= row->items.size()) return QString();
  return row->items[row->currentIndex];
}

const PromptForm::Row* PromptForm::refusedRow() const {
  for (const Row& row : rows_) {
    // Rows are scanned in display order, so the refusal names the first offending row.
    if (row.kind == RowKind::Double && !row.limit.admits(row.doubleValue)) return &row;
    if (row.kind == RowKind::Int && !row.limit.admits(row.intValue)) return &row;
  }
  return nullptr;
}

// Each target is written from its row in turn; if one variable were bound to two rows of a kind,
// the later row's value would remain.
void PromptForm::writeBack() {
  for (const Row& row : rows_)
    if (row.kind == RowKind::Double && row.doubleTarget) *row.doubleTarget = row.doubleValue;
  for (const Row& row : rows_)
    if (row.kind == RowKind::Int && row.intTarget) *row.intTarget = row.intValue;
}

bool PromptService::askForm(PromptForm& form) {
  // Cancel, and the fallback service's false, return here before any check, so nothing is logged
  // as refused.
  if (!showForm(form)) return false;
  if (const PromptForm::Row* refused = form.refusedRow()) {
    // Int values are widened so one refusal message formats both kinds; an int of -3 is shown as
    // "-3".
    const double value = refused->kind == PromptForm::RowKind::Int ? refused->intValue : refused->doubleValue;
    LOG_ERROR("Form \"" << form.messageTitle().toStdString() << "\": "
                        << refused->limit.refusal(refused->name, QString::number(value), &value).toStdString()
                        << " Nothing was changed");
    return false;
  }
  // Reached only when no row was refused, so the variables are either all written or none.
  form.writeBack();
  return true;
}

// An empty optional is also what a user's cancel returns, so callers need no separate path for a
// missing dialog.
std::optional<SaveOptions> PromptService::askSaveOptions(const SaveOptionsRequest&) {
  LOG_WARN("No export options dialog: answered as cancelled");
  return std::nullopt;
}

std::optional<std::string> PromptService::askCoordinateSystem(const ChooseCrsRequest& request) {
  LOG_WARN("No coordinate system chooser: \"" << request.title.toStdString() << "\" answered as cancelled");
  return std::nullopt;
}

// Open-file dialog
std::optional<QString> PromptService::askOpenFileName(const OpenFileRequest& request) {
  LOG_WARN("No open-file dialog: \"" << request.caption.toStdString() << "\" answered as cancelled");
  return std::nullopt;
}

// An empty list stands for cancel here, as it does when the user cancels.
QStringList PromptService::askOpenFileNames(const OpenFileRequest& request) {
  LOG_WARN("No open-files dialog: \"" << request.caption.toStdString() << "\" answered as cancelled");
  return {};
}

std::optional<QString> PromptService::askItem(const ItemRequest& request) {
  LOG_WARN("No list choice: \"" << request.title.toStdString() << "\" answered as cancelled");
  return std::nullopt;
}

std::optional<PromptColor> PromptService::askColor(const ColorRequest&) {
  LOG_WARN("No colour dialog: answered as cancelled");
  return std::nullopt;
}

std::optional<QString> PromptService::askExistingFolder(const FolderRequest& request) {
  LOG_WARN("No folder dialog: \"" << request.caption.toStdString() << "\" answered as cancelled");
  return std::nullopt;
}

std::optional<QString> PromptService::askText(const TextRequest& request) {
  LOG_WARN("No text input: \"" << request.title.toStdString() << "\" answered as cancelled");
  return std::nullopt;
}

namespace {

// Answers everything as cancelled while no service is registered (start-up,
// command-line tools), so that nothing waits for a user who is not there.
class UnansweredPrompts : public PromptService {
 public:
  // NoButton is the same answer as a box closed without pressing a button.
  PromptButton askQuestion(const PromptQuestion& question) override {
    notAsked(question.title);
    return PromptButton::NoButton;
  }
  std::optional<SaveFileAnswer> askSaveFileName(const SaveFileRequest& request) override {
    notAsked(request.caption);
    return std::nullopt;
  }
  std::optional<double> askNumber(const NumberRequest& request) override {
    notAsked(request.title);
    return std::nullopt;
  }
  std::optional<std::string> askCoordinateFrameName() override {
    notAsked(QStringLiteral("Coordinates"));
    return std::nullopt;
  }
  // False tells the caller that the request's values must not be used.
  bool askDialog(DialogRequest& request) override {
    notAsked(request.title());
    return false;
  }

 protected:
  // Returning false makes askForm stop before validation and writeBack.
  bool showForm(PromptForm& form) override {
    notAsked(form.messageTitle());
    return false;
  }

 private:
  static void notAsked(const QString& title) {
    LOG_WARN("No user prompts: \"" << title.toStdString() << "\" answered as cancelled");
  }
};

}  // namespace

void setPromptService(PromptService* service) { ServiceRegistration<PromptService>::set(service); }

// The registration is looked up on every call, so a service registered later takes over at once;
// the fallback is built on first need and lives until exit.
PromptService& promptService() {
  if (PromptService* service = ServiceRegistration<PromptService>::get()) return *service;
  static UnansweredPrompts unanswered;
  return unanswered;
}

void showWarningBox(const QString& title, const QString& text) {
  PromptQuestion box;
  box.icon = PromptQuestion::Icon::Warning;
  box.title = title;
  box.text = text;
  // The cast turns one button into the unsigned mask that PromptButtons is.
  box.buttons = static_cast<PromptButtons>(PromptButton::Ok);
  promptService().askQuestion(box);
}

void showWriteFailedBox(const QString& title, const QString& file, const std::string& reason,
                        const QString& consequence) {
  // With file "a.ply", reason "disk full" and consequence "Nothing saved", the text is "Can't
  // write a.ply: disk full." followed by "Nothing saved" on a new line.
  QString text = reason.empty() ? QString("Can't write %1.").arg(file)
                                : QString("Can't write %1: %2.").arg(file, QString::fromStdString(reason));
  if (!consequence.isEmpty()) text += "\n" + consequence;
  showWarningBox(title, text);
}
