/*
 * Puts each program part into the places the shell leaves for it: three take the shell's extension
 * registry, while the camera window and the GPS dialogs register without it.
 */
#include "app/program/ProgramParts.h"

#include "app/ShellExtensions.h"
#include "dialogs/WorkflowSideBars.h"
#include "editors/ControlPointExtensions.h"
#include "editors/EditCamerasWindow.h"
#include "editors/ImportGpsDialog.h"
#include "live/LiveShellExtensions.h"

void registerProgramParts() {
  ShellExtensions& extensions = shellExtensions();
  registerWorkflowSideBars(extensions);
  registerLiveView(extensions);
  registerEditCamerasWindow();
  registerGpsDialogs();
  registerControlPointExtensions(extensions);
}
