/*
 * Checks the CSV import dialog through its widgets. It covers the column guesses after the header
 * box is ticked, the preview and column lists for a headerless file, the values kept on OK and set
 * back through setDisplayValues, and the dialog answering ImportCsvRequest through the widget
 * prompt service. Choice gathers the seven combo indices, so its label and colour numbers count
 * the "[None]" entry.
 */
#include "pointcloud/widgets/ImportCsvDialog.h"

#include "core/testing/TempFolderTest.h"
#include "core/widgets/WidgetPromptService.h"
#include "core/widgets/tests/WhenShown.h"
#include "pointcloud/ImportCsvRequest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class ImportCsvDialogTest : public TempFolderTest {
 protected:
  struct Choice {
    int x, y, z, label, r, g, b;
    bool operator==(const Choice& o) const {
      return x == o.x && y == o.y && z == o.z && label == o.label && r == o.r && g == o.g && b == o.b;
    }
  };
  // The entries the combos show (label and colour entries count "[None]").
  static Choice choiceOf(const ImportCsvDialog& d) {
    return {d.comboBoxColumnX->currentIndex(),      d.comboBoxColumnY->currentIndex(),
            d.comboBoxColumnZ->currentIndex(),      d.comboBoxColumnLabels->currentIndex(),
            d.comboBoxColumnR->currentIndex(),      d.comboBoxColumnG->currentIndex(),
            d.comboBoxColumnB->currentIndex()};
  }
  // The texts of all entries in order, so whole lists can be compared at once.
  static QStringList entries(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  }
};

TEST_F(ImportCsvDialogTest, GuessesColumnsFromTheHeader) {
  struct Case {
    const char* what;
    std::string header;
    Choice guessed;
  };
  // The expected Choices count "[None]": the header "x,y,z,label" puts label in column 3, which is
  // entry 4.
  const Case cases[] = {
      {"x, y, z and label", "x,y,z,label", {0, 1, 2, 4, 0, 0, 0}},
      {"names in any letter case", "id,EASTING,Northing,elevation", {1, 2, 3, 0, 0, 0, 0}},
      {"x before easting, the leftmost x", "easting,x,y,x,z", {1, 2, 4, 0, 0, 0, 0}},
      {"colours by letter or word", "Label,b,Green,red,z,y,x", {6, 5, 4, 1, 4, 3, 2}},
      {"no names known", "a,b2,c,d", {0, 1, 2, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The data row has seven values, so every header column has data.
    const BPath file = write("points.csv", c.header + "\n1,2,3,4,5,6,7\n");
    ImportCsvDialog dialog(nullptr, file, true);
    EXPECT_EQ(dialog.windowTitle(), "Import " + QString::fromStdString(file.string()));
    EXPECT_EQ(choiceOf(dialog), (Choice{0, 1, 2, 0, 0, 0, 0}));  // without the header box: the first columns
    // Ticking the box fires stateChanged, which rebuilds the preview and guesses again from the
    // header.
    dialog.checkBoxHasHeader->setChecked(true);
    EXPECT_EQ(choiceOf(dialog), c.guessed);
  }
}

TEST_F(ImportCsvDialogTest, PreviewWithoutHeaderNumbersTheColumns) {
  std::string rows;
  // 60 rows, more than the 50 previewed; each row mixes spaces and a tab, and both count as white
  // space.
  for (int i = 0; i < 60; ++i) rows += std::to_string(i) + " 2\t3 4\n";
  const BPath file = write("points.txt", rows);
  ImportCsvDialog dialog(nullptr, file, false);
  EXPECT_FALSE(dialog.groupBoxVertexColor->isEnabled());
  EXPECT_EQ(dialog.size(), QSize(754, 534));
  // With commas as the separator, each whole line is one cell.
  EXPECT_EQ(dialog.tableWidget->columnCount(), 1);  // commas: one column
  dialog.comboBoxColumnSeparator->setCurrentIndex(1);  // "White space"
  ASSERT_EQ(dialog.tableWidget->columnCount(), 4);
  EXPECT_EQ(dialog.tableWidget->rowCount(), 50);
  EXPECT_EQ(dialog.tableWidget->item(49, 0)->text(), "49");
  EXPECT_EQ(entries(dialog.comboBoxColumnX), (QStringList{"1", "2", "3", "4"}));
  EXPECT_EQ(entries(dialog.comboBoxColumnLabels), (QStringList{"[None]", "1", "2", "3", "4"}));
  EXPECT_EQ(entries(dialog.comboBoxColumnB), (QStringList{"[None]", "1", "2", "3", "4"}));
  EXPECT_EQ(dialog.tableWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(entries(dialog.comboBoxColumnSeparator), (QStringList{"Comma", "White space"}));
  EXPECT_GE(dialog.comboBoxColumnX->minimumWidth(), 160);

  // An unreadable file leaves an empty table and empty lists.
  ImportCsvDialog missing(nullptr, path("missing.csv"), true);
  EXPECT_EQ(missing.tableWidget->rowCount(), 0);
  EXPECT_EQ(missing.comboBoxColumnX->count(), 0);
}

TEST_F(ImportCsvDialogTest, AcceptedValuesFollowTheCombos) {
  const BPath file = write("points.csv", "label,x,y,z,r,g,b\nA,1,2,3,4,5,6\n");
  ImportCsvDialog dialog(nullptr, file, true);
  dialog.checkBoxHasHeader->setChecked(true);
  // Entry 0 of a colour list is "[None]", which is stored as -1.
  dialog.comboBoxColumnG->setCurrentIndex(0);  // no green
  dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const ImportCsvValues& v = dialog.getValues();
  EXPECT_TRUE(v.hasHeader);
  EXPECT_EQ(v.separator, ',');
  EXPECT_EQ(v.xColumn, 1);
  EXPECT_EQ(v.yColumn, 2);
  EXPECT_EQ(v.zColumn, 3);
  EXPECT_EQ(v.labelColumn, 0);
  EXPECT_EQ(v.redColumn, 4);
  EXPECT_EQ(v.greenColumn, -1);
  EXPECT_EQ(v.blueColumn, 6);

  ImportCsvValues shown;
  shown.hasHeader = true;
  shown.separator = ',';
  shown.xColumn = 3;
  shown.yColumn = 2;
  shown.zColumn = 1;
  shown.labelColumn = -1;
  shown.redColumn = 0;
  bool set = false;
  // setDisplayValues and findColumn are private slots, so the test reaches them through the
  // meta-object system.
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "setDisplayValues", Q_RETURN_ARG(bool, set),
                                        Q_ARG(ImportCsvValues, shown)));
  EXPECT_TRUE(set);
  // labelColumn -1 shows as entry 0, and redColumn 0 shows as entry 1.
  EXPECT_EQ(choiceOf(dialog), (Choice{3, 2, 1, 0, 1, 0, 0}));
  int column = 0;
  // Matching ignores case: "Y" finds the "y" header in column 2.
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "findColumn", Q_RETURN_ARG(int, column), Q_ARG(QString, "Y")));
  EXPECT_EQ(column, 2);
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "findColumn", Q_RETURN_ARG(int, column), Q_ARG(QString, "w")));
  EXPECT_EQ(column, -1);
}

TEST_F(ImportCsvDialogTest, AnswersImportRequestsThroughTheWidgetPrompts) {
  registerImportCsvDialog();
  WidgetPromptService prompts;
  const BPath file = write("points.csv", "x,y,z\n1,2,3\n");
  // The callback runs once askDialog shows the dialog, acting for the user.
  whenShown<ImportCsvDialog>([](ImportCsvDialog* dialog) {
    dialog->comboBoxColumnSeparator->setCurrentIndex(1);
    dialog->comboBoxColumnZ->setCurrentIndex(0);
    dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
  });
  ImportCsvRequest request(file, true);
  // askDialog returns the accepted values through the request.
  ASSERT_TRUE(prompts.askDialog(request));
  EXPECT_EQ(request.values.separator, ' ');
  EXPECT_EQ(request.values.zColumn, 0);

  // Cancel makes askDialog return false.
  whenShown<ImportCsvDialog>([](ImportCsvDialog* dialog) { dialog->buttonBox->button(QDialogButtonBox::Cancel)->click(); });
  ImportCsvRequest cancelled(file, true);
  EXPECT_FALSE(prompts.askDialog(cancelled));
}

}  // namespace
