#pragma once
// The choices of the CSV point import dialog: how a delimited text file of
// points is laid out. A plain value: the dialog fills it, the import reads
// the file with it. Columns are 0-based; -1 means none.

struct ImportCsvValues {
  bool hasHeader = false;  // the first line names the columns
  char separator = ',';    // ',' or ' ' (a blank: runs of blanks and tabs)
  int xColumn = 0;         // easting
  int yColumn = 1;         // northing
  int zColumn = 2;         // elevation
  int labelColumn = -1;
  int redColumn = -1;
  int greenColumn = -1;
  int blueColumn = -1;
};
