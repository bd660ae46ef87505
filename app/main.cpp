#include "app/ProgramEntry.h"
#include "dialogs/WorkflowPromptService.h"
#include "editors/EditCamerasWindow.h"

int main(int argc, char** argv) {
  WorkflowPromptService prompts;
  registerEditCamerasWindow();
  return runPelimbra(argc, argv, &prompts);
}
