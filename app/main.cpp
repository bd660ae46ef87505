#include "app/ProgramEntry.h"
#include "app/ShellExtensions.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/WorkflowSideBars.h"

int main(int argc, char** argv) {
  registerWorkflowSideBars(shellExtensions());
  WorkflowPromptService prompts;
  return runPelimbra(argc, argv, &prompts);
}
