#include "app/ProgramEntry.h"
#include "app/ShellExtensions.h"
#include "dialogs/WorkflowPromptService.h"
#include "editors/ControlPointExtensions.h"

int main(int argc, char** argv) {
  WorkflowPromptService prompts;
  registerControlPointExtensions(shellExtensions());
  return runPelimbra(argc, argv, &prompts);
}
