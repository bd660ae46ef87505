#include "app/ProgramEntry.h"
#include "dialogs/WorkflowPromptService.h"

int main(int argc, char** argv) {
  WorkflowPromptService prompts;
  return runPelimbra(argc, argv, &prompts);
}
