#include "app/ProgramEntry.h"
#include "app/ShellExtensions.h"
#include "live/RawGpsLogConversion.h"

int main(int argc, char** argv) {
  shellExtensions().convertRawGpsLog = convertRawGpsLog;
  return runPelimbra(argc, argv);
}
